// The web API against a running headless station on loopback audio, as a program would use it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "common/station_settings.h"
#include "modem/modem_types.h"
#include "console/temp_station_dir.h"
#include "support/child_process.h"
#include "web_client.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

class WebApi : public ::testing::Test {
 protected:
  WebApi() {
    applySettingsDefaults(settings);
    settings.mmiCli = 0;
    settings.framingMode = SYNC_EOM;
    settings.dataRateMode = 10;  // 2400 BPS SHORT: a short preamble keeps the test quick
  }

  // Starts the station with --web ADDRESS:0 and learns its port from the event line.
  // `folder` is the --station argument, the test's folder unless given.
  void start(const std::string& address = "127.0.0.1", const std::string& audio = "loopback:snr=25,seed=5",
             const std::string& folder = {}) {
    saveSettings(dir.path(), settings);
    station = std::make_unique<ChildProcess>(std::vector<std::string>{
        RQVEL_BIN, "--headless", "--station", folder.empty() ? dir.path().string() : folder, "--audio", audio, "--web",
        address + ":0"});
    ASSERT_TRUE(station->waitForOutput("Web API on http://", 10s)) << station->output();
    std::smatch found;
    const std::regex line("Web API on http://[^ ]+:([0-9]+)/");
    for (int i = 0; i < 50 && !std::regex_search(station->output(), found, line); ++i) station->waitForOutput("/", 20ms);
    const std::string out = station->output();
    ASSERT_TRUE(std::regex_search(out, found, line)) << out;
    port = std::stoi(found[1]);
  }

  void TearDown() override {
    if (!station) return;
    station->signal(SIGTERM);
    EXPECT_EQ(station->wait(15s), 0) << station->output();
  }

  static std::vector<std::string> types(const std::vector<json>& frames) {
    std::vector<std::string> out;
    for (const json& f : frames) out.push_back(f["type"]);
    return out;
  }
  // Where the first frame of `type` (with field == value when given) stands, or npos.
  static std::size_t indexOf(const std::vector<json>& frames, const std::string& type, const char* field = nullptr,
                             const json& value = nullptr) {
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (frames[i]["type"] == type && (!field || frames[i][field] == value)) return i;
    return std::string::npos;
  }

  TempStationDir dir;
  StationSettings settings{};
  std::unique_ptr<ChildProcess> station;
  int port = 0;
};

TEST_F(WebApi, StatusThenATransmittedMessageIsHeardWithItsEventsInOrder) {
  start();
  const HttpReply status = get(port, "/api/v1/status");
  ASSERT_EQ(status.status, 200) << status.body;
  const json s = status.bodyJson();
  EXPECT_EQ(s["api"], 1);
  EXPECT_EQ(s["station"]["folder"], dir.path().filename().string());
  EXPECT_EQ(s["station"]["control"], "local");
  EXPECT_EQ(s["transmitter"]["mode"]["code"], "2400S");
  EXPECT_EQ(s["transmitter"]["framing"], "SYNC_EOM");
  EXPECT_EQ(s["transmitter"]["ptt"], false);
  EXPECT_EQ(s["audio"]["backend"], "loopback");
  EXPECT_EQ(s["receiver"]["dcd"], false);

  StreamClient stream(port);
  const auto hello = stream.next(5s);
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["type"], "hello");
  EXPECT_EQ((*hello)["status"]["transmitter"]["mode"]["code"], "2400S");

  const HttpReply queued = post(port, "/api/v1/transmit", {{"text", "WEB API MESSAGE 77\r\n"}});
  ASSERT_EQ(queued.status, 202) << queued.body;
  const uint64_t id = queued.bodyJson()["id"];
  std::vector<json> frames = stream.until("message_received", 30s);
  ASSERT_FALSE(frames.empty()) << station->output();
  if (indexOf(frames, "message_sent") == std::string::npos) {
    const std::vector<json> rest = stream.until("message_sent", 10s);
    frames.insert(frames.end(), rest.begin(), rest.end());
  }

  const std::size_t announced = indexOf(frames, "message_queued");
  const std::size_t sending = indexOf(frames, "message_sending");
  const std::size_t keyed = indexOf(frames, "ptt", "keyed", true);
  const std::size_t on = indexOf(frames, "transmit", "on", true);
  const std::size_t started = indexOf(frames, "message_started");
  const std::size_t heard = indexOf(frames, "message_received");
  const std::size_t unkeyed = indexOf(frames, "ptt", "keyed", false);
  const std::size_t sent = indexOf(frames, "message_sent");
  for (std::size_t i : {announced, sending, keyed, on, started, heard, unkeyed, sent})
    ASSERT_NE(i, std::string::npos) << testing::PrintToString(types(frames));
  EXPECT_LT(announced, sending);
  EXPECT_LT(sending, keyed);
  EXPECT_LT(keyed, on);
  EXPECT_LT(on, started);
  EXPECT_LT(started, heard);
  EXPECT_LT(keyed, unkeyed);
  EXPECT_LT(unkeyed, sent);
  EXPECT_EQ(frames[announced]["id"], id);
  EXPECT_EQ(frames[heard]["message"]["text"], "WEB API MESSAGE 77\r\n");
  EXPECT_EQ(frames[sent]["message"]["id"], id);
  EXPECT_EQ(frames[sent]["killed"], false);
  EXPECT_NE(indexOf(frames, "status", "field", "rx_mode"), std::string::npos);
  for (const json& f : frames) EXPECT_TRUE(f.contains("time")) << f.dump();

  const json messages = get(port, "/api/v1/messages?since=0").bodyJson();
  ASSERT_EQ(messages["messages"].size(), 2u) << messages.dump();
  const json& out = messages["messages"][0];
  const json& in = messages["messages"][1];
  EXPECT_EQ(out["id"], id);
  EXPECT_EQ(out["direction"], "sent");
  EXPECT_EQ(out["state"], "sent");
  EXPECT_EQ(out["mode"]["code"], "2400S");
  EXPECT_EQ(in["direction"], "received");
  EXPECT_EQ(in["state"], "complete");
  EXPECT_EQ(in["text"], "WEB API MESSAGE 77\r\n");
  EXPECT_EQ(in["data_base64"], "V0VCIEFQSSBNRVNTQUdFIDc3DQo=");
  EXPECT_EQ(in["length"], 20);
  EXPECT_EQ(in["framing"], "SYNC_EOM");
  EXPECT_TRUE(in["snr_db"].is_number());
  EXPECT_GT(in["id"].get<uint64_t>(), id);
  EXPECT_EQ(get(port, "/api/v1/messages?since=" + std::to_string(id)).bodyJson()["messages"].size(), 1u);
}

struct Refusal {
  const char* name;
  http::verb method;
  const char* target;
  std::string body;
  const char* contentType;
  int status;
  const char* error;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class WebApiRefusal : public WebApi, public ::testing::WithParamInterface<Refusal> {};

TEST_P(WebApiRefusal, IsAnsweredWithItsStatusAndAReason) {
  start();
  const Refusal& r = GetParam();
  const HttpReply reply = httpRequest(port, r.method, r.target, r.body, {{"Content-Type", r.contentType}});
  EXPECT_EQ(reply.status, r.status) << reply.body;
  const json body = reply.bodyJson();
  EXPECT_EQ(body["error"], r.error) << reply.body;
  EXPECT_FALSE(body["reason"].get<std::string>().empty());
  EXPECT_EQ(get(port, "/api/v1/messages").bodyJson()["messages"].size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebApiRefusal,
    ::testing::Values(
        Refusal{"Empty", http::verb::post, "/api/v1/transmit", R"({"text": ""})", "application/json", 400, "empty"},
        Refusal{"TooLarge", http::verb::post, "/api/v1/transmit", json{{"text", std::string(33000, 'A')}}.dump(),
                "application/json", 413, "too_large"},
        Refusal{"Fs1052", http::verb::post, "/api/v1/transmit", R"({"text": "HI", "framing": "FS1052_BRD"})",
                "application/json", 409, "fs1052_brd"},
        // A run of zeros ends a SYNC_NOE message at the receiver: the rest would never arrive.
        Refusal{"FramingCannotCarry", http::verb::post, "/api/v1/transmit",
                json{{"data_base64", "QUJDAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAREVG"},
                     {"framing", "SYNC_NOE"}}.dump(),
                "application/json", 422, "framing_cannot_carry"},
        Refusal{"BadMode", http::verb::post, "/api/v1/transmit", R"({"text": "HI", "mode": "9600X"})",
                "application/json", 400, "bad_mode"},
        Refusal{"BadBase64", http::verb::post, "/api/v1/transmit", R"({"data_base64": "@@@"})", "application/json",
                400, "bad_request"},
        Refusal{"NotJson", http::verb::post, "/api/v1/transmit", "text=HI", "application/json", 400, "bad_request"},
        // A form of another site cannot declare JSON: refused before it is read.
        Refusal{"NotDeclaredJson", http::verb::post, "/api/v1/transmit", R"({"text": "HI"})", "text/plain", 415,
                "unsupported_media_type"},
        Refusal{"UnknownEndpoint", http::verb::get, "/api/v1/nothing", "", "application/json", 404, "not_found"},
        Refusal{"WrongMethod", http::verb::get, "/api/v1/transmit", "", "application/json", 405,
                "method_not_allowed"},
        // An endpoint that takes no body is refused by its method, whatever the body is declared as.
        Refusal{"DeleteOfAReading", http::verb::delete_, "/api/v1/status", "", "", 405, "method_not_allowed"},
        Refusal{"PostToAReading", http::verb::post, "/api/v1/messages", "", "text/plain", 405, "method_not_allowed"},
        Refusal{"UnknownField", http::verb::put, "/api/v1/settings", R"({"noSuchField": "1"})", "application/json",
                400, "unknown_field"},
        Refusal{"BadValue", http::verb::put, "/api/v1/settings", R"({"dataRateMode": "99"})", "application/json",
                400, "bad_value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebApi, SettingsAreReadAndChangedByTheConfigNamesAndRefusedWhileTransmitting) {
  settings.dataRateMode = 1;  // 75 BPS LONG: a transmission long enough to change settings during
  start();
  const json before = get(port, "/api/v1/settings").bodyJson();
  ASSERT_TRUE(before.contains("dataRateMode")) << before.dump();
  ASSERT_TRUE(before.contains("carrierHz"));

  HttpReply changed = httpRequest(port, http::verb::put, "/api/v1/settings", R"({"dataRateMode": 10, "carrierHz": "1650"})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.bodyJson()["carrierHz"], before["carrierHz"].get<std::string>().replace(0, 4, "1650"));
  json status = get(port, "/api/v1/status").bodyJson();
  EXPECT_EQ(status["transmitter"]["mode"]["code"], "2400S");
  EXPECT_EQ(status["transmitter"]["carrier_hz"], 1650);

  // The radio model brings its CAT speed, but a speed given beside it is kept (the object's
  // fields come in name order, catBaud before radioModel).
  const HttpReply radio =
      httpRequest(port, http::verb::put, "/api/v1/settings", R"({"catBaud": "9600", "radioModel": "FT817"})");
  ASSERT_EQ(radio.status, 200) << radio.body;
  EXPECT_EQ(radio.bodyJson()["catBaud"], "9600");
  EXPECT_EQ(radio.bodyJson()["radioModel"], "6 (FT817)");

  // The refusal says what `rqvel config` says.
  const HttpReply bad = httpRequest(port, http::verb::put, "/api/v1/settings", R"({"carrierHz": "1234"})");
  EXPECT_EQ(bad.status, 400);
  ChildProcess config({RQVEL_BIN, "config", "--station", dir.path().string(), "carrierHz=1234"});
  EXPECT_EQ(config.wait(10s), 2);
  EXPECT_NE(config.output().find(bad.bodyJson()["reason"].get<std::string>()), std::string::npos) << config.output();

  StreamClient stream(port);
  ASSERT_EQ(post(port, "/api/v1/transmit", {{"text", "A LONG ONE AT SEVENTY FIVE\r\n"}, {"mode", "75L"}}).status, 202);
  ASSERT_FALSE(stream.until("ptt", 10s, [](const json& f) { return f["keyed"] == true; }).empty());
  const HttpReply refused = httpRequest(port, http::verb::put, "/api/v1/settings", R"({"carrierHz": "1800"})");
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_EQ(refused.bodyJson()["error"], "transmitting");
  EXPECT_EQ(get(port, "/api/v1/status").bodyJson()["transmitter"]["carrier_hz"], 1650);
  EXPECT_EQ(post(port, "/api/v1/kill", json::object()).status, 200);
}

// "--station ." and a folder typed with its slash name the folder as its bare path does.
TEST_F(WebApi, StatusNamesTheFolderHoweverItWasWritten) {
  for (const std::string& written : {dir.path().string() + "/", dir.path().string() + "/."}) {
    start("127.0.0.1", "loopback", written);
    EXPECT_EQ(get(port, "/api/v1/status").bodyJson()["station"]["folder"], dir.path().filename().string()) << written;
    station->signal(SIGTERM);
    EXPECT_EQ(station->wait(15s), 0) << station->output();
    station.reset();
  }
}

TEST_F(WebApi, KillEndsTheTransmissionAndEmptiesTheQueue) {
  settings.dataRateMode = 1;  // 75 BPS LONG
  start();
  StreamClient stream(port);
  ASSERT_TRUE(stream.next(5s));
  const uint64_t first = post(port, "/api/v1/transmit", {{"text", "KILL ME PLEASE\r\n"}}).bodyJson()["id"];
  const HttpReply second = post(port, "/api/v1/transmit", {{"text", "AND ME BEHIND IT\r\n"}});
  ASSERT_EQ(second.status, 202);
  EXPECT_EQ(second.bodyJson()["queued"], 1);
  ASSERT_FALSE(stream.until("ptt", 10s, [](const json& f) { return f["keyed"] == true; }).empty());
  EXPECT_EQ(get(port, "/api/v1/status").bodyJson()["transmitter"]["ptt"], true);

  const auto asked = std::chrono::steady_clock::now();
  const HttpReply kill = post(port, "/api/v1/kill", json::object());
  ASSERT_EQ(kill.status, 200) << kill.body;
  EXPECT_EQ(kill.bodyJson()["killed"], true);
  const std::vector<json> frames = stream.until("message_sent", 10s);
  ASSERT_FALSE(frames.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  EXPECT_NE(indexOf(frames, "ptt", "keyed", false), std::string::npos);
  EXPECT_EQ(frames.back()["killed"], true);
  EXPECT_EQ(frames.back()["message"]["id"], first);

  const json s = get(port, "/api/v1/status").bodyJson();
  EXPECT_EQ(s["transmitter"]["ptt"], false);
  EXPECT_EQ(s["transmitter"]["queued"], 0);
  const json messages = get(port, "/api/v1/messages").bodyJson()["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["state"], "killed");
  EXPECT_EQ(messages[1]["state"], "killed");
}

// On loopback audio the station hears its own transmission: the kill must not take that
// reception for someone else's and refuse.
TEST_F(WebApi, KillWorksWhileTheStationHearsItsOwnTransmission) {
  settings.dataRateMode = 0;  // 75 BPS SHORT: the data state is reached within a second and lasts
  start();
  StreamClient stream(port);
  ASSERT_TRUE(stream.next(5s));
  ASSERT_EQ(post(port, "/api/v1/transmit", {{"text", "HEARD BY ITS OWN RECEIVER WHILE IT GOES OUT\r\n"}}).status, 202);
  ASSERT_FALSE(stream.until("message_started", 20s).empty());
  const json before = get(port, "/api/v1/status").bodyJson();
  ASSERT_EQ(before["receiver"]["receiving"], true) << before.dump();
  ASSERT_EQ(before["transmitter"]["ptt"], true) << before.dump();

  const HttpReply kill = post(port, "/api/v1/kill", json::object());
  ASSERT_EQ(kill.status, 200) << kill.body;
  EXPECT_EQ(kill.bodyJson()["killed"], true);
  const std::vector<json> frames = stream.until("message_sent", 10s);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()["killed"], true);
  EXPECT_EQ(get(port, "/api/v1/status").bodyJson()["transmitter"]["ptt"], false);
}

// Beyond loopback: no request without the token, a refusal said once per peer, the token in no
// event line, and the page's one-time ?token= turned into a cookie.
TEST_F(WebApi, BeyondLoopbackEveryRequestNeedsTheToken) {
  start("0.0.0.0");
  ChildProcess shown({RQVEL_BIN, "config", "--station", dir.path().string(), "--web-token"});
  ASSERT_EQ(shown.wait(10s), 0);
  std::string token = shown.output();
  while (!token.empty() && token.back() == '\n') token.pop_back();
  ASSERT_EQ(token.size(), 64u);
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "WEBTOKEN.DAT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);

  EXPECT_EQ(get(port, "/api/v1/status").status, 401);
  EXPECT_EQ(get(port, "/").status, 401);
  EXPECT_EQ(httpRequest(port, http::verb::get, "/api/v1/status", {}, {{"Authorization", "Bearer " + token + "0"}}).status, 401);
  EXPECT_EQ(httpRequest(port, http::verb::get, "/api/v1/status", {}, {{"Authorization", "Bearer " + token}}).status, 200);
  EXPECT_EQ(httpRequest(port, http::verb::post, "/api/v1/kill", "{}",
                        {{"Content-Type", "application/json"}, {"Cookie", "rqvel_token=wrong"}})
                .status,
            401);

  const HttpReply page = get(port, "/?token=" + token);
  EXPECT_EQ(page.status, 303);
  EXPECT_EQ(page.headers.at("Location"), "/");
  const std::string cookie = page.headers.at("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  const HttpReply withCookie =
      httpRequest(port, http::verb::get, "/", {}, {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  EXPECT_EQ(withCookie.status, 200);
  EXPECT_NE(withCookie.body.find("<canvas id=\"waterfall\""), std::string::npos);

  station->waitForOutput("refused: no valid token\n", 5s);
  std::this_thread::sleep_for(300ms);
  station->waitForOutput("never printed", 200ms);
  const std::string out = station->output();
  std::size_t refusals = 0;
  for (std::size_t at = out.find("Web API: request from 127.0.0.1 refused"); at != std::string::npos;
       at = out.find("Web API: request from 127.0.0.1 refused", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 1u) << out;
  EXPECT_EQ(out.find(token), std::string::npos) << "the token was written out";
}

// A client that takes nothing from its stream: the station hears on as before and the API
// answers the others.
TEST_F(WebApi, AClientThatNeverReadsDoesNotHoldUpTheStation) {
  start();
  StreamClient stalled(port, 2048);
  std::this_thread::sleep_for(3s);  // spectrum frames fill its socket meanwhile
  StreamClient reader(port);
  ASSERT_TRUE(reader.next(5s));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(post(port, "/api/v1/transmit", {{"text", "PAST A STALLED CLIENT\r\n"}}).status, 202);
  const auto frames = reader.until("message_received", 30s);
  ASSERT_FALSE(frames.empty()) << station->output();
  EXPECT_EQ(frames.back()["message"]["text"], "PAST A STALLED CLIENT\r\n");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(get(port, "/api/v1/status").status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

}  // namespace
}  // namespace rqvel::test
