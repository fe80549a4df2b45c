// The medium of the stations on one machine that name the same ether: a small file in the
// user's runtime directory, mapped into every member. Time runs in ticks of one audio block;
// each member adds what it played in a tick into that tick's slot and hears a tick's slot
// kHearingLag ticks later, when every member has had its turn. There is no hub: the first
// member creates the file, later ones join, the last one out removes it, and a member that
// died or stopped ticking is dropped by the others.
//
// Pace, the same for every member: in real time a tick is due every 0.2 s of the monotonic
// clock, which every process shares, so the members keep time like sound cards on one
// reference. Faster than real time the members tick in step: none runs more than the hearing
// lag ahead of the slowest, and none faster than `speed` times real time (0: no limit).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio_block.h"

namespace rqvel::ether {

constexpr int kTickSamples = kBlockSamples;
constexpr int kHearingLag = 2;
constexpr int kMaxMembers = 16;
// What the others wait before they drop a member that neither ticks nor waits for them.
constexpr int64_t kStaleNs = 3'000'000'000;

// 1: real time; above 1: in step, at most that many times real time; 0: in step, unlimited.
constexpr double kRealTime = 1.0;
constexpr double kUnlimited = 0.0;

// Empty when `name` can name an ether (letters, digits, '-', '_', '.', not starting with '.').
std::string nameError(const std::string& name);
// The file of an ether: in $XDG_RUNTIME_DIR when that is the user's own private directory,
// otherwise in /dev/shm (or the temporary directory) with the user id in the file name.
std::filesystem::path etherPath(const std::string& name);

// "in real time", "at up to 10 times real time", "as fast as its stations go".
std::string describeSpeed(double speed);

struct EtherSummary {
  std::string name;
  int members = 0;
  double speed = kRealTime;
};
// The ethers with members alive, for --list-audio.
std::vector<EtherSummary> listEthers();

struct Shared;

// Watches an ether's clock without joining it (a soak that counts its hours).
class EtherObserver {
 public:
  EtherObserver() = default;
  ~EtherObserver();
  EtherObserver(const EtherObserver&) = delete;
  EtherObserver& operator=(const EtherObserver&) = delete;
  // False while the ether does not exist (yet).
  bool open(const std::string& name);
  // The latest tick a member finished; -1 when not open.
  int64_t frontTick() const;

 private:
  const Shared* shared_ = nullptr;
};

class EtherMedium {
 public:
  EtherMedium() = default;
  ~EtherMedium() { leave(); }
  EtherMedium(const EtherMedium&) = delete;
  EtherMedium& operator=(const EtherMedium&) = delete;

  // Joins the ether, creating it when nobody is on it. False with the reason in error: a file
  // that is not an ether or not the user's own, an ether that runs at another speed, no room.
  bool join(const std::string& name, double speed, std::string& error);
  // Leaves it; the last member out removes the file. Safe to call twice.
  void leave();
  bool joined() const { return shared_ != nullptr; }
  double speed() const { return speed_; }
  bool inStep() const { return speed_ != kRealTime; }

  // The tick to run next: the one after our last, unless we fell too far behind the clock
  // (real time) or were dropped while we did not tick (in step), when it is the ether's now.
  int64_t nextTick();
  // Real time: when a tick is due, on the steady clock, in nanoseconds.
  int64_t tickDueNs(int64_t tick) const;
  // In step: whether every other member has finished the tick that `tick` hears. Drops
  // members that died or went stale while we waited for them.
  bool othersAllow(int64_t tick);
  // In step: waits up to timeoutNs for another member to finish a tick. Counts as a sign of life.
  void waitForOthers(int64_t timeoutNs);

  // One tick: what we played goes into the tick's slot (nothing when `played` is silent), and
  // `heard` gets the sum of what was played kHearingLag ticks ago, our own part left out
  // unless `hearSelf`.
  void exchange(int64_t tick, const int16_t* played, bool hearSelf, int32_t* heard);

  // The latest tick a member finished; audio time on the ether is this many blocks.
  int64_t frontTick() const;
  int liveMembers();

 private:
  bool attach(const std::filesystem::path& path, double speed, std::string& error, bool& retry);
  void detach();
  bool registerMember(std::string& error);
  void lock();
  void unlock();
  int dropStaleMembers(int64_t nowNs);

  Shared* shared_ = nullptr;
  int fd_ = -1;
  std::string name_;
  std::filesystem::path path_;
  double speed_ = kRealTime;
  int member_ = -1;
  uint32_t token_ = 0;
  int64_t lastSweepNs_ = 0;
  // Our own last blocks, to take our part out of what we hear.
  std::vector<int16_t> own_;
  std::vector<int64_t> ownTick_;  // the tick each of them was played in; -1: silent
};

}  // namespace rqvel::ether
