// Who may use the API. Beyond loopback every request must carry the station's token, as
// "Authorization: Bearer TOKEN" or the cookie the page sets once it was opened with ?token=.
// On loopback no token is asked, but a request must name a loopback host (a page elsewhere that
// had its name resolve to 127.0.0.1 is refused). Everywhere a body must be declared JSON and a
// WebSocket must come from a page of this station, so a page of another site cannot drive it
// through the visitor's browser.
#pragma once

#include <boost/beast/http.hpp>
#include <optional>
#include <string>

#include "web_routes.h"

namespace rqvel {

class WebAuth {
 public:
  // An empty token: the station listens on loopback only.
  explicit WebAuth(std::string token) : token_(std::move(token)) {}

  struct Verdict {
    std::optional<ApiReply> refusal;  // 401, 403 or 415
    std::string setCookie;            // for the page opened with the right ?token=
  };
  Verdict check(const boost::beast::http::request<boost::beast::http::string_body>& request,
                const ApiRequest& api) const;

  static constexpr const char* kCookie = "rqvel_token";

 private:
  bool carriesToken(const boost::beast::http::request<boost::beast::http::string_body>& request) const;

  std::string token_;
};

}  // namespace rqvel
