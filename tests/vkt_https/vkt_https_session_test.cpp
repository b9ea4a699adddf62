// SPDX-License-Identifier: Apache-2.0
// How the client authenticates itself: Basic authentication and Redfish sessions.
#include "tests/vkt_https/session_fixture.h"

namespace Tulvo::Tests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

TEST_F(HttpsTest, BasicGoesWithEveryRequestAndNotInTheUrl)
{
    Serve(Always(GoodReply()));
    ExpectAnswer();
    ExpectAnswer();
    for (const Request& arrived : server->Requests()) {
        // Base64 of "operator:T0p-s3cret".
        EXPECT_EQ(arrived.Field("Authorization"), "Basic b3BlcmF0b3I6VDBwLXMzY3JldA==");
        EXPECT_EQ(arrived.line.find(kUser), std::string::npos);
        EXPECT_EQ(arrived.Field("X-Auth-Token"), std::nullopt);
    }
}

TEST_F(HttpsTest, ControlCharactersOfTheServerAreNotTold)
{
    Serve(Always(Reply("500 Internal Server Error",
                       R"({"error":{"message":"red \u001b[31m\nIPMI fine"}})")));
    ExpectFailure(VKT_HTTPS_HTTP_ERROR, "red \\x1b[31m\\x0aIPMI fine");
}

TEST_F(Session, IsOpenedOnceUsedAndDeleted)
{
    ExpectAnswer();
    ExpectAnswer();
    client.reset();
    EXPECT_THAT(Arrived(), ElementsAre(kLogin, kAction, kAction, kDelete1));
    const auto requests = server->Requests();
    EXPECT_EQ(requests[0].body, R"({"UserName":"operator","Password":"T0p-s3cret"})");
    EXPECT_EQ(requests[0].Field("X-Auth-Token"), std::nullopt);
    EXPECT_EQ(requests[1].Field("X-Auth-Token"), "token-1");
    EXPECT_EQ(requests[3].Field("X-Auth-Token"), "token-1");
    for (const Request& arrived : requests) {
        EXPECT_EQ(arrived.Field("Authorization"), std::nullopt);
    }
    EXPECT_EQ(server->Handshakes(), 1);
    EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST_F(Session, IsNotOpenedForNothing)
{
    client.reset();
    EXPECT_EQ(server->Connections(), 0);
}

TEST_F(Session, ExpiredIsRenewedOnceAndTheRequestRepeated)
{
    ExpectAnswer();
    validLogin = 2;
    ExpectAnswer();
    client.reset();
    EXPECT_THAT(Arrived(),
                ElementsAre(kLogin, kAction, kAction, kDelete1, kLogin, kAction, kDelete2));
    EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST_F(Session, RefusedAfterRenewalIsTheResultAndLeavesNoSession)
{
    validLogin = 0;
    ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, "answered 401");
    EXPECT_THAT(Arrived(), ElementsAre(kLogin, kAction, kDelete1, kLogin, kAction, kDelete2));
    client.reset();
    EXPECT_THAT(Arrived(), SizeIs(6));
}

TEST_F(Session, RefusedLoginIsNotRepeatedByTheObject)
{
    for (const char* status : {"401 Unauthorized", "403 Forbidden"}) {
        loginStatus = status;
        ConnectAs(kPassword);
        const std::size_t before = Arrived().size();
        ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, ": the server answered 40");
        ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, "not sent, since before this the server");
        ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, "not sent, since before this the server");
        EXPECT_THAT(Arrived(), SizeIs(before + 1));
    }
    loginStatus = "201 Created";
    validLogin = 3;
    ConnectAs(kPassword);  // Another object knows nothing of it.
    ExpectAnswer();
}

TEST_F(Session, RefusedPasswordOfBasicIsNotRepeatedByTheObject)
{
    ConnectAs(kPassword, 0);
    ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, ": the server answered 401");
    ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, "not sent, since before this the server");
    EXPECT_THAT(Arrived(), ElementsAre(kAction));
}

// The module has taken name and password: its web service may only be starting up.
TEST_F(Session, ThatIsRefusedAtOnceIsNoRefusalOfTheUser)
{
    validLogin = 0;
    ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, ": the server answered 401");
    validLogin = logins + 1;
    ExpectAnswer();
}

TEST_F(Session, RefusedRenewalIsNotRepeatedByTheObject)
{
    ExpectAnswer();
    validLogin = 0;
    loginStatus = "401 Unauthorized";
    ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, ": the server answered 401");
    ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, "not sent, since before this the server");
    EXPECT_EQ(logins, 2);
}

TEST_F(Session, RequestThatTheUserMayNotMakeIsNoRefusalOfTheUser)
{
    validLogin = 0;
    refusalStatus = "403 Forbidden";
    ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, "may not do this");
    validLogin = 1;
    ExpectAnswer();
    EXPECT_THAT(Arrived(), ElementsAre(kLogin, kAction, kAction));
}

TEST_F(Session, OpenedByAReplyThatIsTooLargeIsDeleted)
{
    loginBody = std::string(200'000, ' ');
    ExpectFailure(VKT_HTTPS_MALFORMED_REPLY, "too large");
    EXPECT_THAT(Arrived(), ElementsAre(kLogin, kDelete1));
}

TEST_F(Session, RefusedDeletionIsAWarning)
{
    ExpectAnswer();
    deletionStatus = "503 Service Unavailable";
    client.reset();
    ASSERT_THAT(log.Lines(), SizeIs(1));
    EXPECT_EQ(log.Lines()[0].level, 2);
    EXPECT_THAT(log.Lines()[0].text, HasSubstr("the session was not deleted"));
}

TEST_F(Session, DeletionOfASessionThatIsGoneIsNoWarning)
{
    ExpectAnswer();
    deletionStatus = "404 Not Found";
    client.reset();
    EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST_F(Session, RefusedLoginIsTheResult)
{
    loginStatus = "401 Unauthorized";
    ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, "check user name and password");
    client.reset();
    EXPECT_THAT(Arrived(), ElementsAre(kLogin));
}

TEST_F(Session, ForbiddenLoginIsTheResult)
{
    loginStatus = "403 Forbidden";
    ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, "answered 403");
}

TEST_F(Session, ModuleWithoutSessionsIsAnHttpError)
{
    loginStatus = "404 Not Found";
    ExpectFailure(VKT_HTTPS_HTTP_ERROR, "answered 404");
}

TEST_F(Session, LoginWithoutTokenIsMalformed)
{
    tokenField = "X-Other: ";
    ExpectFailure(VKT_HTTPS_MALFORMED_REPLY, "without a usable X-Auth-Token");
}

TEST_F(Session, TokenThatCouldForgeAHeaderIsMalformed)
{
    tokenField = "X-Auth-Token: token- \t";
    ExpectFailure(VKT_HTTPS_MALFORMED_REPLY, "without a usable X-Auth-Token");
}

TEST_F(Session, WholeUrlAsLocationIsTakenForItsPathOnly)
{
    locationField = "Location: https://inner-name.example:8443/redfish/v1/SessionService/Sessions/";
    ExpectAnswer();
    client.reset();
    EXPECT_THAT(Arrived(), ElementsAre(kLogin, kAction, kDelete1));
}

TEST_F(Session, LocationThatIsNoSessionIsNotDeleted)
{
    locationField = "Location: /redfish/v1/Systems/";
    ExpectAnswer();
    client.reset();
    EXPECT_THAT(Arrived(), ElementsAre(kLogin, kAction));
    ASSERT_THAT(log.Lines(), SizeIs(1));
    EXPECT_EQ(log.Lines()[0].level, 2);
    EXPECT_THAT(log.Lines()[0].text, HasSubstr("the session was not deleted"));
}

TEST_F(Session, ThatCannotBeDeletedIsAWarning)
{
    ExpectAnswer();
    server.reset();
    client.reset();
    ASSERT_THAT(log.Lines(), SizeIs(1));
    EXPECT_EQ(log.Lines()[0].level, 2);
    EXPECT_THAT(log.Lines()[0].text, HasSubstr("the session was not deleted"));
}

}  // namespace
}  // namespace Tulvo::Tests
