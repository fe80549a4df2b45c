#include "web_routes.h"

#include <charconv>

#include "api_json.h"
#include "common/station_state.h"

namespace rqvel {
namespace {

using nlohmann::json;

constexpr std::string_view kApi = "/api/v1/";

bool isApi(const std::string& path, std::string_view name) {
  return path.size() == kApi.size() + name.size() && path.compare(0, kApi.size(), kApi) == 0 &&
         path.compare(kApi.size(), name.size(), name) == 0;
}

// The value of one query parameter, empty when absent.
std::string queryValue(const std::string& query, std::string_view name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string_view item(query.data() + start, end - start);
    if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
      return std::string(item.substr(name.size() + 1));
    start = end + 1;
  }
  return {};
}

ApiReply methodNotAllowed(const ApiRequest& request) {
  return apiError(405, "method_not_allowed", request.method + " is not taken by " + request.path);
}

ApiReply messages(WebStation& station, const ApiRequest& request) {
  const std::string since = queryValue(request.query, "since");
  uint64_t after = 0;
  if (!since.empty()) {
    const auto [end, ec] = std::from_chars(since.data(), since.data() + since.size(), after);
    if (ec != std::errc() || end != since.data() + since.size())
      return apiError(400, "bad_request", "since must be a message id (a whole number)");
  }
  json list = json::array();
  for (const StoredMessage& m : station.state().messagesSince(after)) list.push_back(messageJson(m));
  return {200, json{{"messages", std::move(list)}, {"last_id", station.state().lastMessageId()}}};
}

std::optional<json> parseBody(const ApiRequest& request, ApiReply& refusal) {
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refusal = apiError(400, "bad_request", "the body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

}  // namespace

ApiReply apiError(int status, std::string code, std::string reason) {
  return {status, json{{"error", std::move(code)}, {"reason", std::move(reason)}}};
}

RouteKind routeKind(const ApiRequest& request) {
  const std::string& p = request.path;
  if (p == "/" || p == "/index.html" || p == kIconPath) return RouteKind::Page;
  if (isApi(p, "stream")) return RouteKind::Stream;
  const bool acts = isApi(p, "transmit") || isApi(p, "kill") || (isApi(p, "settings") && request.method == "PUT");
  if (acts) return RouteKind::Action;
  if (isApi(p, "status") || isApi(p, "messages") || isApi(p, "settings")) return RouteKind::Read;
  return RouteKind::Unknown;
}

ApiReply answerRead(WebStation& station, const ApiRequest& request) {
  const RouteKind kind = routeKind(request);
  if (kind == RouteKind::Unknown) return apiError(404, "not_found", "no such endpoint: " + request.path);
  if (request.method != "GET") return methodNotAllowed(request);
  if (isApi(request.path, "status")) return {200, station.status()};
  if (isApi(request.path, "messages")) return messages(station, request);
  return {200, station.settings()};
}

ApiReply answerAction(WebStation& station, const ApiRequest& request) {
  const bool settings = isApi(request.path, "settings");
  if (request.method != (settings ? "PUT" : "POST")) return methodNotAllowed(request);
  if (isApi(request.path, "kill")) return station.kill();
  ApiReply refusal;
  const auto body = parseBody(request, refusal);
  if (!body) return refusal;
  return settings ? station.changeSettings(*body) : station.transmit(*body);
}

}  // namespace rqvel
