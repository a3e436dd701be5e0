#include <filesystem>

#include "AppFixture.h"
#include "server/BkServerIOHandlerTLS.h"
#include "io/BkTLSAuthority.h"
#include "Lib/Protocols/BkHTTPServer.h"
#include "platform/ui/Menus.h"

using namespace blinket;
using namespace blinket::test;

TEST_F(AppFixture, TheCertificateAuthorityEntryAsksBeforeMakingOneAndSwitchesBothWays) {
    Start();
    ASSERT_TRUE(Form->BkTLSServer1->Active());
    const std::string key = Home + "/" + TBkTLSAuthority::KeyFileName;

    // First use: the box explains; Cancel leaves everything as it was.
    Front.Answers.push_back(TModalResult::mrCancel);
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
    EXPECT_EQ(2u, Front.Boxes.size());

    // The server switch takes HTTPS along.
    Form->Enabled2->Click();
    EXPECT_FALSE(Form->BkTLSServer1->Active());
    EXPECT_NE(std::string::npos, Form->StatusText().find("HTTPS: Off\n"));
    Form->Enabled2->Click();
    EXPECT_TRUE(Form->BkTLSServer1->Active());
}

TEST_F(AppFixture, AKeyOthersMayReadIsRefusedWithABoxAndHTTPSOnlyCounts) {
    TBkTLSAuthority::Open(Home + "/");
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
