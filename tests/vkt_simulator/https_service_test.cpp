// SPDX-License-Identifier: Apache-2.0
// What the enclosure's Redfish service answers, request by request, without a connection.
#include "apps/vkt_simulator/https_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

namespace Tulvo::Simulator {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testing::IsEmpty;
using testing::StartsWith;

const char* const kActions = "/redfish/v1/Managers/1/Actions/Oem/VKTManager.SendIpmiCommand";
const char* const kSessions = "/redfish/v1/SessionService/Sessions";
const char* const kMachineType = R"({"NetFn":50,"Lun":0,"Command":176,"RequestData":"0500"})";
const char* const kLogIn = R"({"UserName":"admin","Password":"enclosure"})";
const char* const kAdmin = "Basic YWRtaW46ZW5jbG9zdXJl";  // admin:enclosure

Scenario Shipped(const std::string& name)
{
    const std::string file = SCENARIO_FOLDER "/" + name + ".json";
    return ParseScenario(ReadScenarioFile(file), file);
}

Scenario Healthy()
{
    return Shipped("healthy-vkt2-fe-2");
}

HttpsRequest IpmiRequest(const std::string& body)
{
    HttpsRequest request;
    request.method = "POST";
    request.target = kActions;
    request.authorization = kAdmin;
    request.contentType = "application/json";
    request.odataVersion = "4.0";
    request.body = body;
    return request;
}

HttpsRequest WithToken(const std::string& token)
{
    HttpsRequest request = IpmiRequest(kMachineType);
    request.authorization.clear();
    request.token = token;
    return request;
}

HttpsRequest LogIn(const std::string& body = kLogIn)
{
    HttpsRequest request = IpmiRequest(body);
    request.target = kSessions;
    request.authorization.clear();
    return request;
}

HttpsRequest LogOut(const std::string& token, const std::string& location)
{
    HttpsRequest request;
    request.method = "DELETE";
    request.target = location;
    request.token = token;
    return request;
}

std::string Header(const HttpsReply& reply, const std::string& name)
{
    for (const auto& [known, value] : reply.headers) {
        if (known == name) {
            return value;
        }
    }
    return "no " + name;
}

int StatusOf(const Scenario& scenario, const HttpsRequest& request)
{
    return HttpsService(scenario).Answer(request).status;
}

TEST(HttpsService, CarriesAnIpmiAnswer)
{
    HttpsService service(Healthy());
    const HttpsReply reply = service.Answer(IpmiRequest(kMachineType));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body,
              R"({"NetFn":51,"Command":176,"CompletionCode":0,"ResponseData":"05003758325a00"})");
    EXPECT_FALSE(reply.closed);
    EXPECT_EQ(reply.latency, milliseconds(0));
}

TEST(HttpsService, CarriesAModulesRefusal)
{
    HttpsService service(Healthy());
    const HttpsReply reply =
        service.Answer(IpmiRequest(R"({"NetFn":50,"Lun":0,"Command":85,"RequestData":""})"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"NetFn":51,"Command":85,"CompletionCode":193,"ResponseData":""})");
}

TEST(HttpsService, ReadsHexadecimalDigitsOfEitherCase)
{
    HttpsService service(Healthy());
    const char* const name =
        R"({"NetFn":51,"Command":176,"CompletionCode":0,"ResponseData":"050b4368617373697320410)"
        R"(0"})";
    for (const char* digits : {"050B", "050b"}) {
        const std::string body =
            R"({"NetFn":50,"Lun":0,"Command":176,"RequestData":")" + std::string(digits) + "\"}";
        EXPECT_EQ(service.Answer(IpmiRequest(body)).body, name) << digits;
    }
}

TEST(HttpsService, TellsARefusalInRedfishsForm)
{
    HttpsService service(Healthy());
    HttpsRequest request = IpmiRequest(kMachineType);
    request.contentType = "text/plain";
    const HttpsReply reply = service.Answer(request);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, R"({"error":{"code":"Base.1.0.GeneralError",)"
                          R"("message":"Content-Type must be application/json",)"
                          R"("@Message.ExtendedInfo":[{"MessageId":"Base.1.0.GeneralError",)"
                          R"("Message":"Content-Type must be application/json"}]}})");
}

struct StatusCase
{
    const char* name;
    int status;
    std::string body;
};

class HttpsServiceBody : public testing::TestWithParam<StatusCase>
{
};

TEST_P(HttpsServiceBody, GetsItsStatus)
{
    HttpsService service(Healthy());
    const HttpsReply reply = service.Answer(IpmiRequest(GetParam().body));
    EXPECT_EQ(reply.status, GetParam().status) << reply.body;
    EXPECT_EQ(json::parse(reply.body).contains("error"), GetParam().status != 200);
}

// The good request with one member's text in place of its own, or further members.
std::string Body(const std::string& netFn, const std::string& lun, const std::string& command,
                 const std::string& data)
{
    return R"({"NetFn":)" + netFn + R"(,"Lun":)" + lun + R"(,"Command":)" + command +
           R"(,"RequestData":)" + data + "}";
}

std::string DataOf(std::size_t bytes)
{
    return '"' + std::string(2 * bytes, '0') + '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsServiceBody,
    testing::Values(
        StatusCase{"LowestNumbers", 200, Body("0", "0", "0", R"("")")},
        StatusCase{"HighestNumbers", 200, Body("62", "3", "255", DataOf(255))},
        StatusCase{"OddNetFn", 400, Body("51", "0", "176", R"("0500")")},
        StatusCase{"NetFnTooHigh", 400, Body("64", "0", "176", R"("0500")")},
        StatusCase{"NegativeNetFn", 400, Body("-2", "0", "176", R"("0500")")},
        StatusCase{"FractionalNetFn", 400, Body("50.0", "0", "176", R"("0500")")},
        StatusCase{"TextNetFn", 400, Body(R"("50")", "0", "176", R"("0500")")},
        StatusCase{"NullNetFn", 400, Body("null", "0", "176", R"("0500")")},
        StatusCase{"HugeNetFn", 400, Body("1e999", "0", "176", R"("0500")")},
        StatusCase{"CommandTooHigh", 400, Body("50", "0", "256", R"("0500")")},
        StatusCase{"BooleanCommand", 400, Body("50", "0", "true", R"("0500")")},
        StatusCase{"LunTooHigh", 400, Body("50", "4", "176", R"("0500")")},
        StatusCase{"OddDigits", 400, Body("50", "0", "176", R"("050")")},
        StatusCase{"NoDigit", 400, Body("50", "0", "176", R"("05g0")")},
        StatusCase{"BlankBetweenBytes", 400, Body("50", "0", "176", R"("05 00")")},
        StatusCase{"ZeroInDigits", 400, Body("50", "0", "176", R"("05\u0000")")},
        StatusCase{"NumberAsData", 400, Body("50", "0", "176", "500")},
        StatusCase{"ArrayAsData", 400, Body("50", "0", "176", "[5,0]")},
        StatusCase{"TooMuchData", 413, Body("50", "0", "176", DataOf(256))},
        StatusCase{"Empty", 400, ""}, StatusCase{"NoJson", 400, "NetFn=50"},
        StatusCase{"BrokenOff", 400, R"({"NetFn":50,)"},
        StatusCase{"TextBehind", 400, std::string(kMachineType) + "{}"},
        StatusCase{"BadUtf8", 400, "{\"\xFF\":1}"}, StatusCase{"Array", 400, "[]"},
        StatusCase{"Nested", 400, std::string(2000, '[')}, StatusCase{"NoMember", 400, "{}"},
        StatusCase{"NoNetFn", 400, R"({"Lun":0,"Command":176,"RequestData":"0500"})"},
        StatusCase{"NoLun", 400, R"({"NetFn":50,"Command":176,"RequestData":"0500"})"},
        StatusCase{"NoCommand", 400, R"({"NetFn":50,"Lun":0,"RequestData":"0500"})"},
        StatusCase{"NoData", 400, R"({"NetFn":50,"Lun":0,"Command":176})"},
        StatusCase{"OtherCase", 400, R"({"netFn":50,"Lun":0,"Command":176,"RequestData":"0500"})"},
        StatusCase{"UnknownMember", 400,
                   R"({"NetFn":50,"Lun":0,"Command":176,"RequestData":"0500","Channel":0})"},
        StatusCase{"MemberTwice", 400,
                   R"({"NetFn":50,"NetFn":50,"Lun":0,"Command":176,"RequestData":"0500"})"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(HttpsService, NamesWhatIsWrongInABody)
{
    HttpsService service(Healthy());
    const auto messageTo = [&](const std::string& body) {
        return json::parse(service.Answer(IpmiRequest(body)).body)["error"]["message"]
            .get<std::string>();
    };
    EXPECT_EQ(messageTo(Body("64", "0", "1", R"("")")),
              "/NetFn: must be an integer from 0 to 62, not 64");
    EXPECT_EQ(messageTo(Body("51", "0", "1", R"("")")),
              "/NetFn: must be even; an odd one is an answer's");
    EXPECT_EQ(messageTo(Body("50", "0", "1", R"("5")")),
              "/RequestData: must be pairs of hexadecimal digits");
    EXPECT_EQ(messageTo(Body("50", "0", "1", DataOf(256))),
              "/RequestData: must be at most 255 bytes");
    EXPECT_EQ(messageTo("{}"), "the member \"NetFn\" is missing");
    EXPECT_THAT(messageTo("{"), StartsWith("parse error at line 1, column 2"));
}

struct RequestCase
{
    const char* name;
    int status;
    const char* messageId;
    std::function<void(HttpsRequest&)> change;
};

class HttpsServiceRequest : public testing::TestWithParam<RequestCase>
{
};

TEST_P(HttpsServiceRequest, GetsItsStatus)
{
    HttpsRequest request = IpmiRequest(kMachineType);
    GetParam().change(request);
    const HttpsReply reply = HttpsService(Healthy()).Answer(request);
    EXPECT_EQ(reply.status, GetParam().status) << reply.body;
    EXPECT_EQ(json::parse(reply.body)["error"]["code"], GetParam().messageId);
}

const char* const kGeneral = "Base.1.0.GeneralError";
const char* const kNoSession = "Base.1.0.NoValidSession";
const char* const kNothingThere = "Base.1.0.ResourceMissingAtURI";

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsServiceRequest,
    testing::Values(
        RequestCase{"NoContentType", 400, kGeneral, [](auto& r) { r.contentType = ""; }},
        RequestCase{"Form", 400, kGeneral,
                    [](auto& r) { r.contentType = "application/x-www-form-urlencoded"; }},
        RequestCase{"LongerType", 400, kGeneral,
                    [](auto& r) { r.contentType = "application/jsonl"; }},
        RequestCase{"OtherOData", 400, kGeneral, [](auto& r) { r.odataVersion = "4.1"; }},
        RequestCase{"Unreadable", 400, kGeneral,
                    [](auto& r) { r.bodyState = BodyState::kUnreadable; }},
        RequestCase{"NoLogIn", 401, kNoSession, [](auto& r) { r.authorization = ""; }},
        RequestCase{"OtherScheme", 401, kNoSession,
                    [](auto& r) { r.authorization = "Bearer YWRtaW46ZW5jbG9zdXJl"; }},
        RequestCase{"NothingAfterBasic", 401, kNoSession,
                    [](auto& r) { r.authorization = "Basic"; }},
        RequestCase{"WrongPassword", 401, kNoSession,  // admin:Enclosure
                    [](auto& r) { r.authorization = "Basic YWRtaW46RW5jbG9zdXJl"; }},
        RequestCase{"WrongUser", 401, kNoSession,  // root:enclosure
                    [](auto& r) { r.authorization = "Basic cm9vdDplbmNsb3N1cmU="; }},
        RequestCase{"WrongTokenDespiteBasic", 401, kNoSession,
                    [](auto& r) { r.token = "00000000000000000000000000000000"; }},
        RequestCase{"OtherManager", 404, kNothingThere,
                    [](auto& r) {
                        r.target = "/redfish/v1/Managers/2/Actions/Oem/VKTManager.SendIpmiCommand";
                    }},
        RequestCase{"OtherAction", 404, kNothingThere,
                    [](auto& r) { r.target = "/redfish/v1/Managers/1/Actions/Manager.Reset"; }},
        RequestCase{"WithQuery", 404, kNothingThere, [](auto& r) { r.target += "?x=1"; }},
        RequestCase{"WithSlash", 404, kNothingThere, [](auto& r) { r.target += "/"; }},
        RequestCase{"Get", 404, kNothingThere, [](auto& r) { r.method = "GET"; }},
        RequestCase{"DeleteTheAction", 404, kNothingThere, [](auto& r) { r.method = "DELETE"; }},
        RequestCase{"LongBody", 413, "Base.1.0.PayloadTooLarge",
                    [](auto& r) { r.bodyState = BodyState::kTooLong; }}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(HttpsService, TakesAContentTypeWithParametersAndNoODataVersion)
{
    for (const char* type : {"application/json", "Application/JSON",
                             "application/json;charset=utf-8", "application/json; odata=v4"}) {
        HttpsRequest request = IpmiRequest(kMachineType);
        request.contentType = type;
        request.odataVersion = "";
        EXPECT_EQ(StatusOf(Healthy(), request), 200) << type;
    }
}

TEST(HttpsService, TellsWithA401HowToLogIn)
{
    HttpsRequest request = IpmiRequest(kMachineType);
    request.authorization = "";
    EXPECT_EQ(Header(HttpsService(Healthy()).Answer(request), "WWW-Authenticate"),
              "Basic realm=\"enclosure\"");
}

TEST(HttpsService, LetsOnlyAdministratorsSendIpmi)
{
    for (const int privilege : {2, 3}) {
        Scenario scenario = Healthy();
        scenario.credentials.privilege = privilege;
        EXPECT_EQ(StatusOf(scenario, IpmiRequest(kMachineType)), 403) << privilege;
        HttpsRequest withoutLogIn = IpmiRequest(kMachineType);
        withoutLogIn.authorization = "";
        EXPECT_EQ(StatusOf(scenario, withoutLogIn), 401) << privilege;
    }
}

TEST(HttpsService, IsUnavailableWhenTheModuleIsBusy)
{
    HttpsService service(Shipped("busy"));
    for (const HttpsRequest& request : {IpmiRequest(kMachineType), LogIn()}) {
        const HttpsReply reply = service.Answer(request);
        EXPECT_EQ(reply.status, 503);
        EXPECT_EQ(Header(reply, "Retry-After"), "1");
    }
}

TEST(HttpsService, OpensASessionAndClosesIt)
{
    HttpsService service(Healthy());
    const HttpsReply opened = service.Answer(LogIn());
    EXPECT_EQ(opened.status, 201);
    EXPECT_EQ(opened.body,
              R"({"@odata.id":"/redfish/v1/SessionService/Sessions/1",)"
              R"("@odata.type":"#Session.v1_0_0.Session","Id":"1","Name":"User Session",)"
              R"("UserName":"admin"})");
    EXPECT_EQ(Header(opened, "Location"), "/redfish/v1/SessionService/Sessions/1");
    EXPECT_EQ(service.OpenSessions(), 1U);
    const std::string token = Header(opened, "X-Auth-Token");
    EXPECT_EQ(token.size(), 32U);
    EXPECT_EQ(service.Answer(WithToken(token)).status, 200);
    const HttpsReply closed = service.Answer(LogOut(token, Header(opened, "Location")));
    EXPECT_EQ(closed.status, 204);
    EXPECT_THAT(closed.body, IsEmpty());
    EXPECT_EQ(service.OpenSessions(), 0U);
    EXPECT_EQ(service.Answer(WithToken(token)).status, 401);
}

TEST(HttpsService, GivesEachSessionATokenAndAPlaceOfItsOwn)
{
    HttpsService service(Healthy());
    const HttpsReply first = service.Answer(LogIn());
    const HttpsReply second = service.Answer(LogIn());
    EXPECT_NE(Header(first, "X-Auth-Token"), Header(second, "X-Auth-Token"));
    EXPECT_NE(Header(first, "Location"), Header(second, "Location"));
    service.Answer(LogOut(Header(second, "X-Auth-Token"), Header(first, "Location")));
    EXPECT_EQ(service.Answer(WithToken(Header(first, "X-Auth-Token"))).status, 401);
    EXPECT_EQ(service.Answer(WithToken(Header(second, "X-Auth-Token"))).status, 200);
}

TEST(HttpsService, OpensNoSessionForAStrangerOrABadBody)
{
    const struct
    {
        int status;
        const char* body;
    } cases[] = {
        {401, R"({"UserName":"admin","Password":"wrong"})"},
        {401, R"({"UserName":"","Password":"enclosure"})"},
        {400, R"({"UserName":"admin"})"},
        {400, R"({"UserName":"admin","Password":1})"},
        {400, R"({"UserName":"admin","Password":"enclosure","Token":""})"},
        {400, "{"},
    };
    HttpsService service(Healthy());
    for (const auto& wrong : cases) {
        EXPECT_EQ(service.Answer(LogIn(wrong.body)).status, wrong.status) << wrong.body;
    }
    EXPECT_EQ(service.OpenSessions(), 0U);
}

TEST(HttpsService, ClosesNoSessionForAStrangerAndNoneThatIsNotThere)
{
    HttpsService service(Healthy());
    const HttpsReply opened = service.Answer(LogIn());
    const std::string token = Header(opened, "X-Auth-Token");
    const std::string place = Header(opened, "Location");
    EXPECT_EQ(service.Answer(LogOut("", place)).status, 401);
    EXPECT_EQ(service.Answer(LogOut("0", place)).status, 401);
    EXPECT_EQ(service.Answer(LogOut(token, std::string(kSessions) + "/2")).status, 404);
    EXPECT_EQ(service.Answer(LogOut(token, std::string(kSessions) + "/")).status, 404);
    EXPECT_EQ(service.Answer(LogOut(token, kSessions)).status, 404);
    EXPECT_EQ(service.OpenSessions(), 1U);
}

TEST(HttpsService, HasRoomForAsManySessionsAsTheScenarioSays)
{
    Scenario scenario = Healthy();
    scenario.sessions = 2;
    HttpsService service(scenario);
    service.Answer(LogIn());
    const HttpsReply second = service.Answer(LogIn());
    const HttpsReply third = service.Answer(LogIn());
    EXPECT_EQ(third.status, 503);
    EXPECT_EQ(Header(third, "Retry-After"), "1");
    service.Answer(LogOut(Header(second, "X-Auth-Token"), Header(second, "Location")));
    EXPECT_EQ(service.Answer(LogIn()).status, 201);
}

TEST(HttpsService, LetsATokenExpire)
{
    HttpsService service(Shipped("https-short-sessions"));
    const std::string token = Header(service.Answer(LogIn()), "X-Auth-Token");
    for (const int status : {200, 200, 200, 401, 401}) {
        EXPECT_EQ(service.Answer(WithToken(token)).status, status);
    }
    EXPECT_EQ(service.OpenSessions(), 0U);
    EXPECT_EQ(service.Answer(IpmiRequest(kMachineType)).status, 200) << "Basic never expires";
}

TEST(HttpsService, HasTheFaultsOfItsIpmiAnswers)
{
    Scenario scenario = Healthy();
    Fault fault;
    fault.netFn = 0x32;
    fault.command = 0xB0;
    fault.schedule.times = 1;
    fault.kind = FaultKind::kDrop;
    scenario.faults.push_back(fault);
    fault.kind = FaultKind::kLatency;
    fault.latency = milliseconds(250);
    scenario.faults.push_back(fault);
    HttpsService service(scenario);
    const HttpsReply dropped = service.Answer(IpmiRequest(kMachineType));
    EXPECT_EQ(dropped.status, 504);
    EXPECT_EQ(dropped.latency, milliseconds(250));
    const HttpsReply next = service.Answer(IpmiRequest(kMachineType));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.latency, milliseconds(0));
}

TEST(HttpsService, CutsAnswersShortAndReplacesCompletionCodes)
{
    EXPECT_EQ(HttpsService(Shipped("truncated")).Answer(IpmiRequest(kMachineType)).body,
              R"({"NetFn":51,"Command":176,"CompletionCode":0,"ResponseData":"050037"})");
    const char* const status = R"({"NetFn":50,"Lun":0,"Command":168,"RequestData":""})";
    EXPECT_EQ(HttpsService(Shipped("no-status")).Answer(IpmiRequest(status)).body,
              R"({"NetFn":51,"Command":168,"CompletionCode":213,"ResponseData":""})");
}

HttpsFault ServiceFault(HttpsFaultKind kind, int status = 0)
{
    HttpsFault fault;
    fault.kind = kind;
    fault.status = status;
    return fault;
}

HttpsReply WithFaults(std::vector<HttpsFault> faults)
{
    Scenario scenario = Healthy();
    scenario.https.faults = std::move(faults);
    return HttpsService(scenario).Answer(IpmiRequest(kMachineType));
}

TEST(HttpsService, FailsWithTheStatusOfItsFault)
{
    const struct
    {
        int status;
        const char* messageId;
    } cases[] = {
        {401, "Base.1.0.NoValidSession"},   {403, "Base.1.0.InsufficientPrivilege"},
        {408, "Base.1.0.OperationTimeout"}, {418, "Base.1.0.GeneralError"},
        {500, "Base.1.0.InternalError"},    {503, "Base.1.0.ServiceTemporarilyUnavailable"},
    };
    for (const auto& expected : cases) {
        const HttpsReply reply =
            WithFaults({ServiceFault(HttpsFaultKind::kStatus, expected.status)});
        EXPECT_EQ(reply.status, expected.status);
        EXPECT_EQ(json::parse(reply.body)["error"]["code"], expected.messageId);
    }
}

TEST(HttpsService, AnswersWithGarbage)
{
    const HttpsReply reply = WithFaults({ServiceFault(HttpsFaultKind::kGarbage)});
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(json::accept(reply.body));
    EXPECT_FALSE(reply.body.empty());
}

TEST(HttpsService, ClosesConnections)
{
    EXPECT_TRUE(WithFaults({ServiceFault(HttpsFaultKind::kClose)}).closed);
}

TEST(HttpsService, AddsLatencyToWhateverElseIsWrong)
{
    HttpsFault late = ServiceFault(HttpsFaultKind::kLatency);
    late.latency = milliseconds(20);
    const HttpsReply reply = WithFaults({late, late, ServiceFault(HttpsFaultKind::kStatus, 500),
                                         ServiceFault(HttpsFaultKind::kClose)});
    EXPECT_EQ(reply.latency, milliseconds(40));
    EXPECT_EQ(reply.status, 500);
    EXPECT_FALSE(reply.closed);
    EXPECT_EQ(WithFaults({late}).status, 200);
}

TEST(HttpsService, BeginsAFaultAfterItsNumberOfRequests)
{
    Scenario scenario = Healthy();
    scenario.https.faults = {ServiceFault(HttpsFaultKind::kStatus, 503)};
    scenario.https.faults[0].schedule.after = 2;
    HttpsService service(scenario);
    for (const int status : {200, 200, 503, 503}) {
        EXPECT_EQ(service.Answer(IpmiRequest(kMachineType)).status, status);
    }
}

// A session's token costs a module nothing to check, a password does.
TEST(HttpsService, TakesItsTimeWithEveryPassword)
{
    Scenario scenario = Healthy();
    Fault slow;
    slow.kind = FaultKind::kLoginLatency;
    slow.latency = milliseconds(50);
    scenario.faults = {slow};
    HttpsService service(scenario);
    const HttpsReply session = service.Answer(LogIn());
    EXPECT_EQ(session.latency, milliseconds(50));
    const std::string token = Header(session, "X-Auth-Token");
    EXPECT_EQ(service.Answer(WithToken(token)).latency, milliseconds(0));
    EXPECT_EQ(service.Answer(IpmiRequest(kMachineType)).latency, milliseconds(50));
    const HttpsReply refused = service.Answer(LogIn(R"({"UserName":"admin","Password":"wrong"})"));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.latency, milliseconds(50));
    EXPECT_EQ(service.Answer(WithToken(token)).latency, milliseconds(0));
}

TEST(HttpsService, EndsAFaultAfterItsNumberOfTimes)
{
    Scenario scenario = Healthy();
    scenario.https.faults = {ServiceFault(HttpsFaultKind::kStatus, 503)};
    scenario.https.faults[0].schedule.times = 2;
    HttpsService service(scenario);
    EXPECT_EQ(service.Answer(LogIn()).status, 503) << "log-ins count";
    EXPECT_EQ(service.Answer(IpmiRequest(kMachineType)).status, 503);
    EXPECT_EQ(service.Answer(IpmiRequest(kMachineType)).status, 200);
}

}  // namespace
}  // namespace Tulvo::Simulator
