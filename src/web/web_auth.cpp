#include "web_auth.h"

#include <boost/asio/ip/address.hpp>
#include <string_view>

#include "web_token.h"

namespace rqvel {
namespace {

namespace http = boost::beast::http;

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The host of a Host header or an origin's authority, without its port: "127.0.0.1", "::1".
std::string hostOnly(std::string_view authority) {
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    return std::string(authority.substr(1, close == std::string_view::npos ? authority.size() : close - 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

std::string cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    const std::string_view item = trim(header.substr(0, semi));
    if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
      return std::string(item.substr(name.size() + 1));
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

std::string queryToken(const std::string& query) {
  std::string_view q = query;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view item = q.substr(0, amp);
    if (item.rfind("token=", 0) == 0) return std::string(item.substr(6));
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return {};
}

// Beast's own string view, as the standard one.
std::string_view field(const http::request<http::string_body>& request, http::field name) {
  const auto value = request[name];
  return {value.data(), value.size()};
}

ApiReply refusal(int status, const char* code, std::string reason) { return apiError(status, code, std::move(reason)); }

}  // namespace

bool WebAuth::carriesToken(const http::request<http::string_body>& request) const {
  const std::string_view authorization = field(request, http::field::authorization);
  constexpr std::string_view kBearer = "Bearer ";
  if (authorization.substr(0, kBearer.size()) == kBearer && sameToken(trim(authorization.substr(kBearer.size())), token_))
    return true;
  return sameToken(cookieValue(field(request, http::field::cookie), kCookie), token_);
}

WebAuth::Verdict WebAuth::check(const http::request<http::string_body>& request, const ApiRequest& api) const {
  Verdict verdict;
  const std::string host = hostOnly(field(request, http::field::host));
  if (token_.empty() && !isLoopbackHost(host)) {
    verdict.refusal = refusal(403, "forbidden", "this station answers only requests to a loopback address");
    return verdict;
  }
  if (!token_.empty() && !carriesToken(request)) {
    const std::string given = queryToken(api.query);
    if (routeKind(api) == RouteKind::Page && !given.empty() && sameToken(given, token_)) {
      verdict.setCookie = std::string(kCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=31536000";
      return verdict;
    }
    verdict.refusal = refusal(401, "unauthorized",
                              "this station needs its token: \"Authorization: Bearer TOKEN\" (rqvel config --web-token "
                              "shows it), or open the page once with ?token=TOKEN");
    return verdict;
  }
  const std::string_view origin = field(request, http::field::origin);
  const bool acting = api.method != "GET" && api.method != "HEAD";
  if (!origin.empty() && (acting || routeKind(api) == RouteKind::Stream)) {
    const auto scheme = origin.find("://");
    const std::string_view authority = scheme == std::string_view::npos ? origin : origin.substr(scheme + 3);
    if (authority != field(request, http::field::host)) {
      verdict.refusal = refusal(403, "forbidden", "only this station's own page may act on it or open its stream");
      return verdict;
    }
  }
  // Only a body the endpoint takes must be declared; any other method there is refused by its route.
  const bool takesBody = routeKind(api) == RouteKind::Action && (api.method == "POST" || api.method == "PUT");
  if (takesBody && field(request, http::field::content_type).substr(0, 16) != "application/json") {
    verdict.refusal = refusal(415, "unsupported_media_type", "the body must be sent as application/json");
    return verdict;
  }
  return verdict;
}

}  // namespace rqvel
