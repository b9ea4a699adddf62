// SPDX-License-Identifier: Apache-2.0
// Who asks: Basic authentication and Redfish sessions.
#include <atomic>

#include "tests/vkt_https/https_fixture.h"

namespace Tulvo::Tests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr const char* kAction =
    "POST /redfish/v1/Managers/1/Actions/Oem/VKTManager.SendIpmiCommand";
constexpr const char* kLogin = "POST /redfish/v1/SessionService/Sessions";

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

TEST_F(HttpsTest, EchoedSecretsAreNotTold)
{
    for (const std::string secret : {"T0p-s3cret", "Basic b3BlcmF0b3I6VDBwLXMzY3JldA=="}) {
        Serve(Always(Reply("500 Internal Server Error",
                           R"({"error":{"message":"no user operator with )" + secret + "\"}}")));
        Connect(Record());
        ExpectFailure(VKT_HTTPS_HTTP_ERROR, "answered 500");
    }
}

TEST_F(HttpsTest, ControlCharactersOfTheServerAreNotTold)
{
    Serve(Always(Reply("500 Internal Server Error",
                       R"({"error":{"message":"red \u001b[31m\nIPMI fine"}})")));
    ExpectFailure(VKT_HTTPS_HTTP_ERROR, "red \\x1b[31m\\x0aIPMI fine");
}

/// A module with Redfish sessions; the members say how it misbehaves.
class Session : public HttpsTest
{
protected:
    Session()
    {
        Serve([this](Peer& peer) {
            for (bool open = peer.Handshake(); open;) {
                const auto arrived = peer.Read();
                open = arrived && peer.Send(Answer(*arrived));
            }
        });
        auto record = Record();
        record.authentication = 1;
        Connect(record);
    }
    ~Session() override
    {
        client.reset();
        server.reset();
    }

    std::string Answer(const Request& arrived)
    {
        if (arrived.line.starts_with("DELETE ")) {
            return Reply(farewellStatus, "");
        }
        if (arrived.line.starts_with(std::string(kLogin) + " ")) {
            const std::string number = std::to_string(++logins);
            return Reply(loginStatus, loginBody,
                         tokenField + number + "\r\n" + locationField + number + "\r\n");
        }
        const bool known = arrived.Field("X-Auth-Token") == "token-" + std::to_string(validLogin);
        return known ? GoodReply() : Reply("401 Unauthorized", refusal);
    }

    /// Method and path of each request that arrived.
    std::vector<std::string> Arrived() const
    {
        std::vector<std::string> lines;
        for (const Request& arrived : server->Requests()) {
            lines.push_back(arrived.line.substr(0, arrived.line.rfind(' ')));
        }
        return lines;
    }

    std::string loginStatus = "201 Created";
    std::string loginBody = "{}";
    std::string farewellStatus = "204 No Content";
    std::string refusal = "{}";
    std::string tokenField = "X-Auth-Token: token-";
    std::string locationField = "Location: /redfish/v1/SessionService/Sessions/";
    std::atomic<int> logins = 0;
    std::atomic<int> validLogin = 1;  ///< Number of the only log-in whose token is taken.
};

constexpr const char* kDelete1 = "DELETE /redfish/v1/SessionService/Sessions/1";
constexpr const char* kDelete2 = "DELETE /redfish/v1/SessionService/Sessions/2";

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

TEST_F(Session, EchoedTokensAreNotToldEvenWhenEverySessionIsRefused)
{
    validLogin = 0;
    // Each request takes two sessions: 1 and 2, then 3 and 4.
    for (const char* echoed : {"token-1", "token-4"}) {
        refusal = R"({"error":{"message":"unknown: )" + std::string(echoed) + "\"}}";
        ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, "answered 401");
    }
    EXPECT_EQ(logins, 4);
}

TEST_F(Session, OpenedByAReplyThatIsTooLargeIsDeleted)
{
    loginBody = std::string(200'000, ' ');
    ExpectFailure(VKT_HTTPS_MALFORMED_REPLY, "too large");
    EXPECT_THAT(Arrived(), ElementsAre(kLogin, kDelete1));
}

TEST_F(Session, RefusedFarewellIsAWarning)
{
    ExpectAnswer();
    farewellStatus = "503 Service Unavailable";
    client.reset();
    ASSERT_THAT(log.Lines(), SizeIs(1));
    EXPECT_EQ(log.Lines()[0].level, 2);
    EXPECT_THAT(log.Lines()[0].text, HasSubstr("the session was not deleted"));
}

TEST_F(Session, FarewellToASessionThatIsGoneIsNone)
{
    ExpectAnswer();
    farewellStatus = "404 Not Found";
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

TEST_F(Session, EchoedLoginIsNotToldThoughItEscapesThePassword)
{
    auto record = Record();
    record.authentication = 1;
    record.password = R"(a"b\c-s3cret)";
    Connect(record);
    loginStatus = "401 Unauthorized";
    // The message is the log-in's body as it was sent: {"Password":"a\"b\\c-s3cret"}.
    loginBody = R"({"error":{"message":"no {\"Password\":\"a\\\"b\\\\c-s3cret\"}"}})";
    ExpectFailure(VKT_HTTPS_AUTHENTICATION_FAILED, "check user name and password");
    EXPECT_EQ(client->LastError().find("s3cret"), std::string::npos) << client->LastError();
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
    EXPECT_EQ(log.Lines()[0].text.find("token-"), std::string::npos);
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

TEST_F(Session, PasswordThatIsNotUtf8IsRefusedUntold)
{
    auto record = Record();
    record.authentication = 1;
    record.password = "T0p-s3cret\xFF";
    Connect(record);
    ExpectFailure(VKT_HTTPS_INTERNAL_ERROR, "not UTF-8");
    EXPECT_THAT(server->Requests(), IsEmpty());
}

}  // namespace
}  // namespace Tulvo::Tests
