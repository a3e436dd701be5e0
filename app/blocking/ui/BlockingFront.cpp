#include "app/blocking/ui/BlockingFront.h"

#include "app/blocking/Blocking.h"
#include "app/blocking/ui/BlockingRunner.h"
#include "app/blocking/ui/BlockingWindow.h"
#include "app/hosts/HostName.h"
#include "platform/ui/Application.h"

namespace blinket {

TBlockingFront::TBlockingFront(const TSettings& settings) : FRunner(std::make_unique<TBlockingRunner>(settings)) {
    FRunner->OnFinished = [this] { RefreshSummary(); };
}

TBlockingFront::~TBlockingFront() = default;

bool TBlockingFront::Busy() const { return FRunner->Busy() || FSummaryRunner.Busy(); }

void TBlockingFront::ShowWindow(const TBytes& icon) {
    if (FWindow == nullptr) {
        FWindow = Application->CreateForm<TBlockingForm>();
        FWindow->SetIcon(icon);
        FWindow->SetRunner(FRunner.get());
    }
    FWindow->ShowBlocking();
}

void TBlockingFront::AllowHost(const std::string& given, std::function<void(const std::string& error)> done) {
    const std::string host = HostOfHeader(given);
    if (host.empty()) return;
    const bool started = FRunner->Run([host](TBlocking& blocking) { blocking.Allow(host); },
                                      [this, host, done](const std::string& error) {
                                          if (!error.empty())
                                              Application->Tell("Cannot allow " + host + ": " + error,
                                                                TMsgDlgType::mtWarning);
                                          if (FWindow != nullptr && FWindow->Visible()) FWindow->Refresh();
                                          if (done) done(error);
                                      });
    if (!started) {
        Application->Tell("Blocking is busy with another change; allow " + host + " when it is done.",
                          TMsgDlgType::mtInformation);
        if (done) done("blocking is busy with another change");
    }
}

void TBlockingFront::RefreshSummary() {
    auto hosts = std::make_shared<std::size_t>(0);
    FSummaryRunner.Run([hosts] { *hosts = BlockedHostsNow().size(); },
                       [this, hosts](const std::string& /*error*/) {
                           // BlockedHostsNow gives an empty list for a file it cannot read: "off".
                           if (OnSummary) OnSummary(BlockingPanelLine(*hosts));
                       });
}

std::string BlockingPanelLine(std::size_t hosts) {
    return hosts == 0 ? std::string("Blocking: off") : "Blocking: " + std::to_string(hosts) + (hosts == 1 ? " host" : " hosts");
}

}  // namespace blinket
