#include "web_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "api_json.h"
#include "audio/spectrum_analyser.h"
#include "common/station_state.h"
#include "web_auth.h"
#include "web_page.h"
#include "web_routes.h"

namespace rqvel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace {

constexpr std::size_t kBodyLimit = 256 * 1024;
constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr auto kSpectrumInterval = std::chrono::milliseconds(200);
constexpr auto kConstellationInterval = std::chrono::milliseconds(100);
constexpr int kSpectrumBins = 427;

// One frame for the stream; constellation and spectrum frames may be dropped, the rest never.
struct Frame {
  std::shared_ptr<const std::string> text;
  bool droppable = false;
};

// Runs the requests that act on the station, one after another.
class ActionThread {
 public:
  ActionThread() : thread_([this] { run(); }) {}
  ~ActionThread() { stop(); }
  void post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    cv_.notify_one();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      cv_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

class StreamSession;

struct WebServer::Impl : StationListener {
  Impl(WebStation& s, WebServerOptions o) : station(s), options(std::move(o)), auth(options.token) {}

  void onStationEvent(const StationEvent& event) override;
  void broadcast(Frame frame);
  void accept();
  void scheduleSpectrum();
  void sendSpectrum();
  json hello() const;
  void refused(const std::string& peer);

  WebStation& station;
  WebServerOptions options;
  WebAuth auth;
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  net::steady_timer spectrumTimer{ioc};
  std::thread thread;
  std::unique_ptr<ActionThread> actions;
  std::set<std::shared_ptr<StreamSession>> streams;  // io thread only
  std::atomic<int> streamCount{0};
  std::atomic<int64_t> lastConstellationNs{0};
  uint64_t spectrumSeen = 0;
  std::mutex refusedMutex;
  std::set<std::string> refusedPeers;
  bool subscribed = false;
  bool running = false;
  int boundPort = 0;
};

// One WebSocket client of /api/v1/stream.
class StreamSession : public std::enable_shared_from_this<StreamSession> {
 public:
  StreamSession(WebServer::Impl& server, tcp::socket socket) : server_(server), ws_(std::move(socket)) {}

  void start(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
  }

  void push(const Frame& frame) {
    if (closing_) return;
    if (queue_.size() >= WebServer::kQueueFrames) dropOldestDroppable();
    if (queue_.size() >= WebServer::kQueueLimit) {
      close();
      return;
    }
    queue_.push_back(frame);
    if (!writing_) writeNext();
  }

  void close() {
    if (closing_) return;
    closing_ = true;
    queue_.clear();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
    forget();
  }

 private:
  void onAccept(beast::error_code ec) {
    if (ec) return;
    server_.streams.insert(shared_from_this());
    ++server_.streamCount;
    push({std::make_shared<const std::string>(server_.hello().dump()), false});
    read();
  }

  // Nothing the client sends is used; reading notices it closing.
  void read() {
    ws_.async_read(input_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->forget();
        return;
      }
      self->input_.consume(self->input_.size());
      self->read();
    });
  }

  void dropOldestDroppable() {
    // The front may be on its way out already.
    for (auto it = queue_.begin() + (writing_ ? 1 : 0); it != queue_.end(); ++it)
      if (it->droppable) {
        queue_.erase(it);
        return;
      }
  }

  void writeNext() {
    if (queue_.empty() || closing_) return;
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(*queue_.front().text), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) {
        self->close();
        return;
      }
      if (!self->queue_.empty()) self->queue_.pop_front();
      self->writeNext();
    });
  }

  void forget() {
    if (server_.streams.erase(shared_from_this()) > 0) --server_.streamCount;
  }

  WebServer::Impl& server_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer input_;
  std::deque<Frame> queue_;
  bool writing_ = false;
  bool closing_ = false;
};

// One HTTP connection: requests answered in turn, or handed to a StreamSession on an upgrade.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(WebServer::Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {
    beast::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    peer_ = ec ? "unknown" : remote.address().to_string();
  }

  void read() {
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

 private:
  void onRead(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      respond(apiError(413, "too_large", "the request body is larger than 256 KB"), false);
      return;
    }
    if (ec) return;
    request_ = parser_->release();
    const std::string target(request_.target());
    const auto question = target.find('?');
    ApiRequest api{std::string(request_.method_string()), target.substr(0, question),
                   question == std::string::npos ? "" : target.substr(question + 1), request_.body()};
    handle(std::move(api));
  }

  void handle(ApiRequest api) {
    const WebAuth::Verdict verdict = server_.auth.check(request_, api);
    if (verdict.refusal) {
      if (verdict.refusal->status == 401) server_.refused(peer_);
      respond(*verdict.refusal, request_.keep_alive());
      return;
    }
    switch (routeKind(api)) {
      case RouteKind::Page: return page(verdict, api.path == kIconPath);
      case RouteKind::Stream: return upgrade();
      case RouteKind::Action: return act(std::move(api));
      case RouteKind::Read:
      case RouteKind::Unknown: return respond(answerRead(server_.station, api), request_.keep_alive());
    }
  }

  void page(const WebAuth::Verdict& verdict, bool icon) {
    if (request_.method() != http::verb::get) {
      respond(apiError(405, "method_not_allowed", "the page is only got"), request_.keep_alive());
      return;
    }
    auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request_.version());
    if (verdict.setCookie.empty()) {
      response->set(http::field::content_type, icon ? "image/svg+xml" : "text/html; charset=utf-8");
      response->body() = std::string(icon ? webIconSvg() : webPageHtml());
    } else {
      // The token leaves the address bar at once: a redirect to the page with the cookie set.
      response->result(http::status::see_other);
      response->set(http::field::location, "/");
      response->set(http::field::set_cookie, verdict.setCookie);
    }
    response->set(http::field::cache_control, "no-store");
    response->set("Content-Security-Policy",
                  "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
                  "img-src 'self' data:; frame-ancestors 'none'");
    response->set("X-Content-Type-Options", "nosniff");
    response->keep_alive(request_.keep_alive());
    response->prepare_payload();
    write(response);
  }

  void upgrade() {
    if (!websocket::is_upgrade(request_)) {
      respond(apiError(400, "bad_request", "/api/v1/stream is a WebSocket"), request_.keep_alive());
      return;
    }
    stream_.expires_never();
    std::make_shared<StreamSession>(server_, stream_.release_socket())->start(std::move(request_));
  }

  void act(ApiRequest api) {
    server_.actions->post([self = shared_from_this(), api = std::move(api)] {
      ApiReply reply = answerAction(self->server_.station, api);
      net::post(self->server_.ioc, [self, reply = std::move(reply)] { self->respond(reply, self->request_.keep_alive()); });
    });
  }

  void respond(const ApiReply& reply, bool keepAlive) {
    auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(reply.status),
                                                                        request_.version() ? request_.version() : 11);
    response->set(http::field::content_type, "application/json");
    response->set(http::field::cache_control, "no-store");
    if (reply.status == 401) response->set(http::field::www_authenticate, "Bearer");
    response->body() = reply.body.dump();
    response->keep_alive(keepAlive);
    response->prepare_payload();
    write(response);
  }

  void write(std::shared_ptr<http::response<http::string_body>> response) {
    stream_.expires_after(kRequestTimeout);
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
      if (ec || !response->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  WebServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> request_;
  std::string peer_;
};

// On the publishing thread (audio, transmit, polling, window): the frame is made here and handed
// to the io thread, which alone touches the clients' queues.
void WebServer::Impl::onStationEvent(const StationEvent& event) {
  if (streamCount.load() == 0) return;
  const bool droppable = std::holds_alternative<ConstellationPoints>(event);
  if (droppable) {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const int64_t interval = std::chrono::nanoseconds(kConstellationInterval).count() * 9 / 10;
    if (now - lastConstellationNs.load() < interval) return;
    lastConstellationNs = now;
  }
  json frame = eventJson(event);
  if (frame.is_null()) return;
  // The state was brought up to date first: the message as stored, with its id.
  std::optional<StoredMessage> stored;
  if (std::holds_alternative<ReceivedMessage>(event)) stored = station.state().message(station.state().lastMessageId());
  else if (const auto* q = std::get_if<MessageQueued>(&event)) stored = station.state().message(q->id);
  else if (const auto* s = std::get_if<MessageSending>(&event)) stored = station.state().transmission(s->number);
  else if (const auto* d = std::get_if<MessageSent>(&event)) stored = station.state().transmission(d->number);
  if (stored) frame["message"] = messageJson(*stored);
  Frame f{std::make_shared<const std::string>(frame.dump()), droppable};
  net::post(ioc, [this, f = std::move(f)] { broadcast(f); });
}

void WebServer::Impl::broadcast(Frame frame) {
  // A push may disconnect a client and so change the set.
  const std::vector<std::shared_ptr<StreamSession>> clients(streams.begin(), streams.end());
  for (const auto& client : clients) client->push(frame);
}

json WebServer::Impl::hello() const {
  json lines = json::array();
  for (const std::string& line : station.state().recentEventLines()) lines.push_back(line);
  json snr = json::array();
  for (const SnrSample& s : station.state().snrHistory()) snr.push_back({isoUtc(s.utc), s.db});
  return json{{"type", "hello"},       {"time", isoUtcNow()},         {"api", 1},
              {"status", station.status()}, {"event_lines", std::move(lines)}, {"snr_history", std::move(snr)},
              {"last_message_id", station.state().lastMessageId()}};
}

void WebServer::Impl::refused(const std::string& peer) {
  {
    std::lock_guard lock(refusedMutex);
    if (refusedPeers.size() >= 1024 || !refusedPeers.insert(peer).second) return;
  }
  station.reportEvent("Web API: request from " + peer + " refused: no valid token\r\n");
}

void WebServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) std::make_shared<HttpSession>(*this, std::move(socket))->read();
    accept();
  });
}

void WebServer::Impl::scheduleSpectrum() {
  spectrumTimer.expires_after(kSpectrumInterval);
  spectrumTimer.async_wait([this](beast::error_code ec) {
    if (ec) return;
    sendSpectrum();
    scheduleSpectrum();
  });
}

// The newest row every 0.2 s: 5 rows a second of the analyser's 10, levels rounded to 0.1 dB.
void WebServer::Impl::sendSpectrum() {
  const SpectrumRows* rows = station.spectrum();
  if (!rows || streams.empty()) return;
  const std::vector<SpectrumRow> newest = rows->rowsAfter(spectrumSeen, 1);
  if (newest.empty()) return;
  const SpectrumRow& row = newest.back();
  spectrumSeen = row.sequence;
  json levels = json::array();
  for (int k = 0; k < kSpectrumBins; ++k) levels.push_back(std::round(row.levelDb[k] * 10) / 10);
  json frame{{"type", "spectrum"}, {"time", isoUtcNow()}, {"bin_hz", SpectrumRow::kBinHz}, {"levels_db", levels}};
  broadcast({std::make_shared<const std::string>(frame.dump()), true});
}

WebServer::WebServer(WebStation& station, WebServerOptions options)
    : impl_(std::make_unique<Impl>(station, std::move(options))) {}

WebServer::~WebServer() { stop(); }

bool WebServer::start(std::string& error) {
  Impl& s = *impl_;
  if (s.running) return true;
  beast::error_code ec;
  const std::string host = s.options.address == "localhost" ? "127.0.0.1" : s.options.address;
  const auto address = net::ip::make_address(host, ec);
  if (ec) {
    error = "\"" + s.options.address + "\" is not an IP address";
    return false;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(s.options.port));
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + s.options.address + " port " + std::to_string(s.options.port) + ": " + ec.message();
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return false;
  }
  s.boundPort = s.acceptor.local_endpoint().port();
  s.actions = std::make_unique<ActionThread>();
  s.accept();
  s.scheduleSpectrum();
  s.station.events().subscribe(s);
  s.subscribed = true;
  s.running = true;
  s.thread = std::thread([&s] { s.ioc.run(); });
  return true;
}

void WebServer::stop() {
  Impl& s = *impl_;
  if (!s.running) return;
  s.running = false;
  if (s.subscribed) s.station.events().unsubscribe(s);
  s.subscribed = false;
  s.actions->stop();
  net::post(s.ioc, [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    s.spectrumTimer.cancel();
    const std::vector<std::shared_ptr<StreamSession>> clients(s.streams.begin(), s.streams.end());
    for (const auto& client : clients) client->close();
    s.ioc.stop();
  });
  if (s.thread.joinable()) s.thread.join();
}

int WebServer::port() const { return impl_->boundPort; }
int WebServer::streamClients() const { return impl_->streamCount.load(); }

bool isLoopbackAddress(const std::string& address) {
  if (address == "localhost") return true;
  beast::error_code ec;
  const auto a = net::ip::make_address(address, ec);
  return !ec && a.is_loopback();
}

}  // namespace rqvel
