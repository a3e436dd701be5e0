#include "app/blocking/ui/BlockingFront.h"

#include "app/blocking/Blocking.h"
#include "app/blocking/BrowsersCommand.h"
#include "platform/rtl/AsciiText.h"
#include "platform/rtl/Exception.h"
#include "app/blocking/ui/BlockingRunner.h"
#include "app/blocking/ui/BlockingWindow.h"
#include "app/hosts/HostName.h"
#include "platform/ui/Application.h"

namespace blinket {

TBlockingFront::TBlockingFront(const TSettings& settings)
    : FSettings(settings), FRunner(std::make_unique<TBlockingRunner>(settings)) {
    FRunner->OnFinished = [this] { RefreshSummary(); };
}

TBlockingFront::~TBlockingFront() = default;

bool TBlockingFront::Busy() const { return FRunner->Busy() || FSummaryRunner.Busy(); }

void TBlockingFront::ShowWindow(const TBytes& icon) {
    if (FWindow == nullptr) {
        FWindow = Application->CreateForm<TBlockingForm>();
        FWindow->SetIcon(icon);
        FWindow->SetRunner(FRunner.get(), FSettings);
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
    auto line = std::make_shared<std::string>("Blocking: off");
    FSummaryRunner.Run([line, settings = FSettings] {
                           *line = BlockingSummary(TBlocking(settings).Status());
                           // Both routes: the system one, then the browsers' ("browsers: off").
                           std::string browsers = BrowsersStatusLine(settings);
                           if (!browsers.empty()) browsers[0] = AsciiLower(browsers[0]);
                           *line += "; " + browsers;
                           try {
                               RenewBrowsers(settings);
                           } catch (const Exception&) {
                               // The browsers keep the block they loaded; the next change tries again.
                           }
                       },
                       [this, line](const std::string& /*error*/) {
                           // A blocking.conf that cannot be read leaves "off"; the dialog says why.
                           if (OnSummary) OnSummary(*line);
                       });
}

}  // namespace blinket
