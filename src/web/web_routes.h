// The API's routes, apart from the network: which requests only read (answered on the io thread)
// and which act on the station (answered on the action thread), and their answers.
#pragma once

#include <string>
#include <string_view>

#include "web_station.h"

namespace rqvel {

struct ApiRequest {
  std::string method;  // "GET"
  std::string path;    // "/api/v1/messages"
  std::string query;   // "since=4"
  std::string body;
};

enum class RouteKind { Page, Stream, Read, Action, Unknown };

// Where the page finds its icon.
inline constexpr std::string_view kIconPath = "/icon.svg";

RouteKind routeKind(const ApiRequest& request);

// GET /api/v1/status, /messages, /settings; 404 and 405 for anything else.
ApiReply answerRead(WebStation& station, const ApiRequest& request);
// POST /api/v1/transmit and /kill, PUT /api/v1/settings.
ApiReply answerAction(WebStation& station, const ApiRequest& request);

}  // namespace rqvel
