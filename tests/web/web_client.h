// A small blocking HTTP and WebSocket client for the API tests, on Boost.Beast.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace rqvel::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;

struct HttpReply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  json bodyJson() const { return json::parse(body, nullptr, false); }
};

inline HttpReply httpRequest(int port, http::verb method, const std::string& target, const std::string& body = {},
                             const std::map<std::string, std::string>& headers = {{"Content-Type", "application/json"}},
                             const std::string& host = "127.0.0.1") {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(20));
  stream.connect(tcp::endpoint(net::ip::make_address(host), static_cast<unsigned short>(port)));
  http::request<http::string_body> request(method, target, 11);
  request.set(http::field::host, host + ":" + std::to_string(port));
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  HttpReply reply{static_cast<int>(response.result_int()), response.body(), {}};
  for (const auto& field : response) reply.headers[std::string(field.name_string())] = std::string(field.value());
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return reply;
}

inline HttpReply get(int port, const std::string& target) { return httpRequest(port, http::verb::get, target, {}, {}); }
inline HttpReply post(int port, const std::string& target, const json& body) {
  return httpRequest(port, http::verb::post, target, body.dump());
}

class StreamClient {
 public:
  // `receiveBuffer` > 0 makes the socket's receive buffer that small (a client that reads late).
  explicit StreamClient(int port, int receiveBuffer = 0) : ws_(ioc_) {
    auto& socket = beast::get_lowest_layer(ws_);
    socket.socket().open(tcp::v4());
    if (receiveBuffer > 0) socket.socket().set_option(net::socket_base::receive_buffer_size(receiveBuffer));
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/api/v1/stream");
  }
  // The next frame, or nothing when none came in time.
  std::optional<json> next(std::chrono::milliseconds timeout) {
    beast::get_lowest_layer(ws_).expires_after(timeout);
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) return std::nullopt;
    return json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
  }
  // Frames until one of `type` (satisfying `match`) has come, which ends the list; empty when
  // none came in time.
  std::vector<json> until(const std::string& type, std::chrono::milliseconds timeout,
                          std::function<bool(const json&)> match = {}) {
    std::vector<json> frames;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      auto frame = next(left);
      if (!frame) break;
      frames.push_back(*frame);
      if ((*frame)["type"] == type && (!match || match(*frame))) return frames;
    }
    return {};
  }

 private:
  net::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_;
};

}  // namespace rqvel::test
