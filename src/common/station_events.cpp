#include "station_events.h"

#include <algorithm>

namespace rqvel {

void StationEvents::subscribe(StationListener& listener) {
  std::lock_guard lock(mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end()) listeners_.push_back(&listener);
}

void StationEvents::unsubscribe(StationListener& listener) {
  std::lock_guard lock(mutex_);
  std::erase(listeners_, &listener);
}

// Held while the listeners run, so that an unsubscribe waits for a call in progress to end.
void StationEvents::publish(const StationEvent& event) {
  std::lock_guard lock(mutex_);
  for (StationListener* listener : listeners_) listener->onStationEvent(event);
}

bool StationEvents::hasListeners() const {
  std::lock_guard lock(mutex_);
  return !listeners_.empty();
}

}  // namespace rqvel
