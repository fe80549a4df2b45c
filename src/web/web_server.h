// WebServer: the station's HTTP and WebSocket API (docs/API.md) and the page served at "/", on
// one io thread. The station's events reach each WebSocket client through a bounded queue of its
// own, so a slow or stalled client never holds up the thread that published them: its oldest
// constellation and spectrum frames are dropped first, event and message frames never; a client
// so far behind that only those are left is disconnected (the page reconnects and reloads).
// Requests that act on the station (transmit, kill, settings) run on an action thread of their
// own, so that one waiting for the transmitter does not hold up the other clients.
//
//   WebServer server(station, {.address = "127.0.0.1", .port = 8026});
//   std::string error;
//   if (!server.start(error)) ...;
//   ... server.stop();
#pragma once

#include <memory>
#include <string>

#include "web_station.h"

namespace rqvel {

struct WebServerOptions {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: any free port (see port())
  // When not empty, every request must carry it (the station listens beyond loopback).
  std::string token;
};

class WebServer {
 public:
  WebServer(WebStation& station, WebServerOptions options);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds and starts serving; false with `error` set when the address cannot be had.
  bool start(std::string& error);
  // Closes every connection and ends the threads. Safe to call more than once.
  void stop();
  // The port it listens on, once started.
  int port() const;
  // WebSocket clients connected now.
  int streamClients() const;

  // Frames one client may have waiting before its oldest droppable ones go.
  static constexpr std::size_t kQueueFrames = 32;
  // Frames past which a client that takes nothing is disconnected.
  static constexpr std::size_t kQueueLimit = 4096;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether the address is a loopback one ("127.0.0.1", "::1", "localhost"): only there may the
// API be used without the token.
bool isLoopbackAddress(const std::string& address);

}  // namespace rqvel
