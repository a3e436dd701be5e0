#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "AppFixture.h"
#include "server/BkServerIOHandlerTLS.h"
#include "io/BkTLSAuthority.h"
#include "Lib/Protocols/BkHTTPServer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Menus.h"
#include "tests/support/Loopback.h"

using namespace blinket;
using namespace blinket::test;

TEST_F(AppFixture, TheCertificateAuthorityEntryAsksBeforeMakingOneAndSwitchesBothWays) {
    Start();
    ASSERT_TRUE(Form->BkTLSServer1->Active());
    const std::string key = Home + "/" + TBkTLSAuthority::KeyFileName;

    // First use: the box explains; Cancel leaves everything as it was.
    Front.Answers.push_back(TModalResult::mrCancel);
    // The queued Cancel is used up by this click, so the next box is answered with OK.
    Form->ServeHTTPS1->Click();
    ASSERT_EQ(1u, Front.Boxes.size());
    EXPECT_NE(std::string::npos, Front.Boxes[0].find("whoever can read it can impersonate any web site"));
    EXPECT_FALSE(Form->ServeHTTPS1->Checked());
    EXPECT_FALSE(std::filesystem::exists(key));
    EXPECT_EQ(nullptr, Form->BkServerIOHandlerTLS1->Authority());

    // OK makes it; switching off and on again asks no more.
    Form->ServeHTTPS1->Click();
    EXPECT_TRUE(Form->ServeHTTPS1->Checked());
    EXPECT_TRUE(std::filesystem::exists(key));
    EXPECT_NE(nullptr, Form->BkServerIOHandlerTLS1->Authority());
    EXPECT_NE(std::string::npos, Form->StatusText().find("HTTPS: On (local certificate authority)\n"));
    Form->ServeHTTPS1->Click();
    EXPECT_FALSE(Form->ServeHTTPS1->Checked());
    EXPECT_EQ(nullptr, Form->BkServerIOHandlerTLS1->Authority());
    Form->ServeHTTPS1->Click();
    EXPECT_TRUE(Form->ServeHTTPS1->Checked());
    // Four clicks but two boxes: the cancelled one and the accepted one. The last click finds the
    // key from the second click and asks nothing.
    EXPECT_EQ(2u, Front.Boxes.size());

    // The server switch takes HTTPS along.
    Form->Enabled2->Click();
    EXPECT_FALSE(Form->BkTLSServer1->Active());
    EXPECT_NE(std::string::npos, Form->StatusText().find("HTTPS: Off\n"));
    Form->Enabled2->Click();
    EXPECT_TRUE(Form->BkTLSServer1->Active());
}

TEST_F(AppFixture, AKeyOthersMayReadIsRefusedWithABoxAndHTTPSOnlyCounts) {
    // Opening the authority once creates its key file, so the mode can be changed before the
    // program meets it. The returned object is not needed.
    TBkTLSAuthority::Open(Home + "/");
    // Adding read permission for others turns 600 into 604, the mode the box quotes below.
    std::filesystem::permissions(Home + "/" + TBkTLSAuthority::KeyFileName, std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    Start();
    Form->ServeHTTPS1->Click();
    ASSERT_EQ(1u, Front.Boxes.size());
    EXPECT_NE(std::string::npos, Front.Boxes[0].find("HTTPS goes on without a certificate authority"));
    EXPECT_NE(std::string::npos, Front.Boxes[0].find("may be read by other users (mode 604)"));
    EXPECT_FALSE(Form->ServeHTTPS1->Checked());
    EXPECT_EQ(nullptr, Form->BkServerIOHandlerTLS1->Authority());
}

TEST_F(AppFixture, ThePanelShowsTheHTTPSStateAndWhyItIsOff) {
    Start();
    EXPECT_EQ("HTTPS: On", Form->Label7->Caption());
    Form->ServeHTTPS1->Click();  // the box is answered OK
    EXPECT_EQ("HTTPS: On (local CA)", Form->Label7->Caption());
    Form->Enabled2->Click();
    // Switching off by hand gives no reason in brackets, unlike the cases of HTTPSOffPanel.
    EXPECT_EQ("HTTPS: Off", Form->Label7->Caption());
    Form->Enabled2->Click();
    // The choice of a local authority outlives the server switch, so it comes back without another
    // click on ServeHTTPS1.
    EXPECT_EQ("HTTPS: On (local CA)", Form->Label7->Caption());
    Form->ServeHTTPS1->Click();
    EXPECT_EQ("HTTPS: On", Form->Label7->Caption());
}

// Why HTTPS is off, by BLINKET_TLS_BIND ("PORT" becomes a port that is taken).
class HTTPSOffPanel : public AppFixture, public ::testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(HTTPSOffPanel, GivesTheReasonInAFewWords) {
    int takenPort = 0;
    const int taken = ListenOnLoopback(&takenPort);
    ASSERT_GE(taken, 0);
    std::string bind = GetParam().first;
    if (const auto at = bind.find("PORT"); at != std::string::npos) bind.replace(at, 4, std::to_string(takenPort));
    ::setenv("BLINKET_TLS_BIND", bind.c_str(), 1);
    Start();
    EXPECT_EQ(GetParam().second, Form->Label7->Caption());
    EXPECT_EQ("Running...", Form->Label2->Caption());
    ::close(taken);
}

// A bare "443" is reported as a matter of the setting, like "off", and not as a port in use.
INSTANTIATE_TEST_SUITE_P(Settings, HTTPSOffPanel,
                         ::testing::Values(std::pair<std::string, std::string>{"127.0.0.1:PORT", "HTTPS: Off (port in use)"},
                                           std::pair<std::string, std::string>{"off", "HTTPS: Off (setting)"},
                                           std::pair<std::string, std::string>{"443", "HTTPS: Off (setting)"}));
