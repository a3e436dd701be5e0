// The main window's handlers of the entries and the answer that the original
// window did not have: start at login, HTTPS with the local certificate
// authority, the Statistics and Blocking windows, allowing or blocking a host
// from a row, the About box, the block's panel line and the browsers' proxy
// auto-config.
// The original window's handlers are in Tolvane.cpp. UI thread only, except
// where a handler says otherwise.
#include "app/Tolvane.h"

#include "Lib/Protocols/BkHTTPRequestInfo.h"
#include "Lib/Protocols/BkHTTPResponseInfo.h"
#include "Lib/System/BkGlobal.h"
#include "app/AboutBox.h"
#include "app/Autostart.h"
#include "app/HitGrid.h"
#include "app/blocking/BrowserBlock.h"
#include "app/blocking/ui/BlockingFront.h"
#include "app/hosts/HostName.h"
#include "app/serving/AuthorityNotice.h"
#include "app/serving/ServerSwitch.h"
#include "app/serving/Warn.h"
#include "app/stats/ui/StatsFront.h"
#include "io/BkTLSAuthority.h"
#include "platform/rtl/MemoryStream.h"
#include "platform/ui/Application.h"
#include "platform/ui/Front.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StringGrid.h"
#include "server/BkServerIOHandlerTLS.h"

namespace blinket {

void TForm1::StartatLogin1Click(TComponent* /*sender*/) {
    const bool on = !StartatLogin1->Checked();
    try {
        SetAutostart(FSettings.AutostartFile, on);
    } catch (const Exception& e) {
        Application->Tell("Cannot change the start at login: " + e.Message, TMsgDlgType::mtError);
        return;
    }
    StartatLogin1->SetChecked(on);
}

void TForm1::Statistics1Click(TComponent* /*sender*/) {
    FStatsFront->ShowWindow(Icon(), [this](const std::string& host) { AllowHost(host); },
                            [this](const std::string& host) { BlockHost(host); });
}

void TForm1::Statistics2Click(TComponent* sender) { Statistics1Click(sender); }

void TForm1::AboutBlinket1Click(TComponent* /*sender*/) {
    const TUIFront* front = Application->Front();
    Application->Tell(AboutText(FSettings, front != nullptr ? front->ToolkitName() : "console"),
                      TMsgDlgType::mtInformation);
}

void TForm1::Blocking1Click(TComponent* /*sender*/) { FBlocking->ShowWindow(Icon()); }

void TForm1::Blocking2Click(TComponent* sender) { Blocking1Click(sender); }

void TForm1::AllowThisHost1Click(TComponent* /*sender*/) {
    if (SG1->Row() < SG1->FixedRows() || SG1->Row() >= SG1->RowCount()) return;
    AllowHost(SG1->Cells(kHitHost, SG1->Row()));
}

void TForm1::BlockThisHost1Click(TComponent* /*sender*/) {
    if (SG1->Row() < SG1->FixedRows() || SG1->Row() >= SG1->RowCount()) return;
    BlockHost(SG1->Cells(kHitHost, SG1->Row()));
}

void TForm1::NameHostItems() {
    const bool onRow = SG1->Row() >= SG1->FixedRows() && SG1->Row() < SG1->RowCount();
    const std::string host = onRow ? BlockableHostOf(SG1->Cells(kHitHost, SG1->Row())) : std::string();
    AllowThisHost1->SetCaption(host.empty() ? "Allow this host" : "Allow " + host);
    BlockThisHost1->SetCaption(host.empty() ? "Block this host…" : "Block " + host + "…");
    AllowThisHost1->SetEnabled(!host.empty());
    BlockThisHost1->SetEnabled(!host.empty());
}

void TForm1::AllowHost(const std::string& host) { FBlocking->AllowHost(host); }

void TForm1::BlockHost(const std::string& host) { FBlocking->BlockHost(host); }

void TForm1::ShowBlocking() { FBlocking->RefreshSummary(); }

void TForm1::ServeHTTPS1Click(TComponent* /*sender*/) { UseTLSAuthority(!ServeHTTPS1->Checked(), true); }

void TForm1::UseTLSAuthority(bool on, bool ask) {
    std::shared_ptr<TBkTLSAuthority> authority;
    if (on) {
        const std::string& folder = FSettings.DataFolder;
        const std::string text = LocalAuthorityNotice(folder);
        if (ask && !TBkTLSAuthority::ExistsIn(folder) &&
            Application->Ask(text, "Create Authority", true) != TModalResult::mrOK)
            return;
        try {
            authority = TBkTLSAuthority::Open(folder);
        } catch (const std::exception& error) {
            Warn(std::string(error.what()) + "; HTTPS goes on without a certificate authority");
            Application->Tell(std::string("HTTPS goes on without a certificate authority:\r\n") + error.what(),
                              TMsgDlgType::mtWarning);
            return;
        }
    }
    BkServerIOHandlerTLS1->SetAuthority(std::move(authority));
    ServeHTTPS1->SetChecked(on);
    ShowHTTPS();
}

void TForm1::ServeProxyAutoConfig(const TBkHTTPRequestInfo& request, TBkHTTPResponseInfo& response) {
    response.SetResponseCode(200);
    response.ContentType = TProxyAutoConfigStore::ContentType;
    if (SameText(request.Command, "HEAD")) return;
    // Built again when the block or the route changed since the last request,
    // by the window or by the command line.
    const std::shared_ptr<const std::string> text = FProxyAutoConfig.Current(
        BrowserBlockStamp(FSettings), [this] { return BrowserProxyAutoConfig(FSettings, FServerSwitch->FirstAddress()); },
        [](const std::string& why) { Warn("the browsers' block is not served: " + why); });
    response.SetBodyStream(std::make_unique<TMemoryStream>(TBytes(text->begin(), text->end())));
}

}  // namespace blinket
