// The main window's definition: every control, menu entry and the tray icon
// under its name, with captions, geometry and the handler of each gesture.
// The window's behaviour is in Tolvane.cpp. Entries and labels that the
// original window did not have are marked "Added" where they are defined.
#include "app/Tolvane.h"

#include "Lib/System/BkVersion.h"
#include "app/AboutLinks.h"
#include "app/HitGrid.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/GroupBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/TrayIcon.h"

namespace blinket {

namespace {

TLabel* NewLabel(TComponent* owner, TControl* parent, const char* name, int left, int top, int width, int height,
                 const char* caption) {
    auto* label = Named(new TLabel(owner, parent), name);
    label->SetBounds(left, top, width, height);
    label->SetCaption(caption);
    label->SetFontColor(clBlack);
    return label;
}

}  // namespace

TMenuItem* TForm1::NewItem(TMenuItem* parent, const char* name, const char* caption,
                           void (TForm1::*handler)(TComponent*)) {
    auto* item = Named(new TMenuItem(this), name);
    item->SetCaption(caption);
    if (handler != nullptr) item->OnClick = [this, handler](TComponent* sender) { (this->*handler)(sender); };
    parent->Add(item);
    return item;
}

// What the window shows and under which names: controls, captions, geometry,
// menus, and which handler each gesture goes to.
void TForm1::DefineWindow() {
    SetName("Form1");
    SetCaption("Blinket v" BLINKET_VERSION " - a placeholder server by example.org");
    // Taller than the original 318 × 379 by the panel's added lines (below).
    SetClientSize(318, 457);

    LB1 = Named(new TFileListBox(this, this), "LB1");
    LB1->SetBounds(8, 6, 133, 203);
    LB1->SetMask("*.jpg;*.gif;*png");
    LB1->OnChange = [this](TComponent* s) { LB1Change(s); };
    LB1->OnClick = [this](TComponent* s) { LB1Click(s); };
    LB1->OnKeyUp = [this](TComponent* s, int key) { LB1KeyUp(s, key); };

    SG1 = Named(new TStringGrid(this, this), "SG1");
    SG1->SetBounds(8, 222, 301, 145);
    DefineHitGrid(*SG1);
    SG1->SetEnabled(false);
    SG1->OnClick = [this](TComponent* s) { SG1Click(s); };
    SG1->OnGetCellAlignment = [this](TComponent* s, int col, int row, TAlignment& a) {
        SG1GetCellAlignment(s, col, row, a);
    };

    Memo1 = Named(new TMemo(this, this), "Memo1");
    Memo1->SetBounds(8, 378, 301, 69);
    Memo1->ReadOnly = true;
    Memo1->MaxLines = 4;
    Memo1->MaxLength = 600;
    Memo1->WordWrap = false;
    Memo1->SetFontColor(clBlue);
    Memo1->SetEnabled(false);

    JvGroupBox1 = Named(new TGroupBox(this, this), "JvGroupBox1");
    // The original panel (129 high) ends below Image Size; it grows by four
    // lines: the browser address, HTTPS and the block's two routes.
    JvGroupBox1->SetBounds(148, 4, 161, 207);
    JvGroupBox1->SetCaption("Server Information");
    JvGroupBox1->SetFontColor(clBlue);
    Label1 = NewLabel(this, JvGroupBox1, "Label1", 8, 24, 81, 97,
                      "Server Status:\r\n\r\nNo. of Hits:\r\n\r\nHit Logging:\r\n\r\nImage Size:");
    Label2 = NewLabel(this, JvGroupBox1, "Label2", 80, 24, 73, 13, "Running...");
    Label3 = NewLabel(this, JvGroupBox1, "Label3", 80, 50, 73, 17, "0 Hits");
    Label4 = NewLabel(this, JvGroupBox1, "Label4", 80, 77, 73, 13, "Off");
    Label5 = NewLabel(this, JvGroupBox1, "Label5", 80, 102, 73, 13, "-");
    // Added to the panel: the browser address, HTTPS and the block's two routes.
    Label6 = NewLabel(this, JvGroupBox1, "Label6", 8, 126, 145, 13, "Browser address: off");
    Label7 = NewLabel(this, JvGroupBox1, "Label7", 8, 148, 145, 13, "HTTPS: Off");
    Label8 = NewLabel(this, JvGroupBox1, "Label8", 8, 170, 145, 28, "Blocking: off\r\nBrowsers: off");

    MainMenu1 = Named(new TMainMenu(this), "MainMenu1");
    TMenuItem* bar = MainMenu1->Items();
    File1 = NewItem(bar, "File1", "File");
    RefreshImageList1 = NewItem(File1, "RefreshImageList1", "Refresh Image List", &TForm1::RefreshImageList1Click);
    // Added: starting at login.
    N13 = NewItem(File1, "N13", "-");
    StartatLogin1 = NewItem(File1, "StartatLogin1", "Start Blinket at Login", &TForm1::StartatLogin1Click);
    N3 = NewItem(File1, "N3", "-");
    HideBlinket2 = NewItem(File1, "HideBlinket2", "Hide Blinket", &TForm1::HideBlinket2Click);
    N10 = NewItem(File1, "N10", "-");
    Exit1 = NewItem(File1, "Exit1", "Exit", &TForm1::Exit1Click);
    // Added: the usual key for quitting.
    Exit1->SetShortCut("Ctrl+Q");
    Active1 = NewItem(bar, "Active1", "Server");
    Enabled2 = NewItem(Active1, "Enabled2", "Enable Server", &TForm1::Enabled2Click);
    // Added: HTTPS with a local certificate authority, and blocking.
    ServeHTTPS1 = NewItem(Active1, "ServeHTTPS1", "Serve HTTPS with Local CA", &TForm1::ServeHTTPS1Click);
    N15 = NewItem(Active1, "N15", "-");
    Blocking1 = NewItem(Active1, "Blocking1", "Blocking…", &TForm1::Blocking1Click);
    Counter1 = NewItem(bar, "Counter1", "Hit Log");
    EnableHitLog1 = NewItem(Counter1, "EnableHitLog1", "Log to Screen", &TForm1::EnableHitLog1Click);
    N8 = NewItem(Counter1, "N8", "-");
    ExportHitLog1 = NewItem(Counter1, "ExportHitLog1", "Export Screen Log", &TForm1::ExportHitLog1Click);
    ExportHitLog1->SetEnabled(false);
    N7 = NewItem(Counter1, "N7", "-");
    ClearCounter1 = NewItem(Counter1, "ClearCounter1", "Clear Hit Log", &TForm1::ClearCounter1Click);
    // Added: the statistics.
    N14 = NewItem(Counter1, "N14", "-");
    Statistics1 = NewItem(Counter1, "Statistics1", "Statistics…", &TForm1::Statistics1Click);
    About1 = NewItem(bar, "About1", "About");
    wwwMardlewickcom1 = NewItem(About1, "wwwMardlewickcom1", (std::string("Visit ") + kMakerWebSite).c_str(),
                                &TForm1::wwwMardlewickcom1Click);
    N5 = NewItem(About1, "N5", "-");
    MakeDonationviaPaypal1 = NewItem(About1, "MakeDonationviaPaypal1", "Make Donation via Paypal",
                                     &TForm1::MakeDonationviaPaypal1Click);
    N12 = NewItem(About1, "N12", "-");
    VisitBlinketProwebpage1 = NewItem(About1, "VisitBlinketProwebpage1", "Visit Blinket Pro webpage",
                                      &TForm1::VisitBlinketProwebpage1Click);
    // Added: what this program is and where it keeps its things.
    N16 = NewItem(About1, "N16", "-");
    AboutBlinket1 = NewItem(About1, "AboutBlinket1", "About Blinket…", &TForm1::AboutBlinket1Click);
    SetMenu(MainMenu1);

    PopupMenu1 = Named(new TPopupMenu(this), "PopupMenu1");
    TMenuItem* popup = PopupMenu1->Items();
    ShowTolvane1 = NewItem(popup, "ShowTolvane1", "Show Blinket", &TForm1::ShowTolvane1Click);
    N11 = NewItem(popup, "N11", "-");
    HideBlinket1 = NewItem(popup, "HideBlinket1", "Hide Blinket", &TForm1::HideBlinket1Click);
    N9 = NewItem(popup, "N9", "-");
    N0Hits1 = NewItem(popup, "N0Hits1", "0 Hits");
    ClearHits1 = NewItem(N0Hits1, "ClearHits1", "Clear Hit Log", &TForm1::ClearHits1Click);
    N6 = NewItem(N0Hits1, "N6", "-");
    EnableHitLog2 = NewItem(N0Hits1, "EnableHitLog2", "Log to Screen", &TForm1::EnableHitLog2Click);
    N4 = NewItem(N0Hits1, "N4", "-");
    ExporttoFile1 = NewItem(N0Hits1, "ExporttoFile1", "Export to File", &TForm1::ExporttoFile1Click);
    ExporttoFile1->SetEnabled(false);
    // Added: the statistics and blocking.
    Statistics2 = NewItem(popup, "Statistics2", "Statistics…", &TForm1::Statistics2Click);
    Blocking2 = NewItem(popup, "Blocking2", "Blocking…", &TForm1::Blocking2Click);
    N1 = NewItem(popup, "N1", "-");
    Enabled1 = NewItem(popup, "Enabled1", "Enable Server", &TForm1::Enabled1Click);
    N2 = NewItem(popup, "N2", "-");
    ExitTolvane1 = NewItem(popup, "ExitTolvane1", "Exit Blinket", &TForm1::ExitTolvane1Click);

    // Added: the hit table's context menu.
    PopupMenu2 = Named(new TPopupMenu(this), "PopupMenu2");
    AllowThisHost1 = NewItem(PopupMenu2->Items(), "AllowThisHost1", "Allow this host", &TForm1::AllowThisHost1Click);
    BlockThisHost1 = NewItem(PopupMenu2->Items(), "BlockThisHost1", "Block this host…", &TForm1::BlockThisHost1Click);
    SG1->PopupMenu = PopupMenu2;
    // A right click selects the row first: the items then name its host.
    SG1->OnClick = [this, click = std::move(SG1->OnClick)](TComponent* s) {
        click(s);
        NameHostItems();
    };
    NameHostItems();

    Tray1 = Named(new TTrayIcon(this), "Tray1");
    Tray1->SetHint("Blinket - Server Off");
    Tray1->SetPopupMenu(PopupMenu1);
    Tray1->SetVisibility(tvVisibleTaskBar | tvVisibleTaskList | tvAutoHide | tvAutoHideIcon | tvRestoreDbClick);
    Tray1->SetActive(true);
}

}  // namespace blinket
