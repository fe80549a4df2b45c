#include "ether_medium.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>

namespace rqvel::ether {

// The layout of the shared file. Every process maps the same bytes, so only lock-free atomics,
// plain numbers and a process-shared robust mutex live here.
namespace {

constexpr int kSlots = 32;
constexpr uint32_t kMagic = 0x52514554;  // "RQET"
constexpr const char* kFilePrefix = "rqvel-ether-";
constexpr int64_t kTickNs = 200'000'000;  // one block of audio in real time
// A member in real time this many ticks behind the clock skips ahead: its slot would be reused.
constexpr int64_t kMaxLateTicks = kSlots - 2 * kHearingLag - 2;
constexpr int64_t kSweepEveryNs = 50'000'000;

static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

struct Member {
  std::atomic<int32_t> pid;  // 0: a free place
  std::atomic<uint32_t> token;
  std::atomic<int64_t> completed;  // the last tick it finished
  std::atomic<int64_t> aliveNs;    // when it last ticked or waited for the others
};

struct Slot {
  int64_t tick;  // the tick whose sum this holds; -1: none
  int32_t sum[kTickSamples];
};

}  // namespace

struct Shared {
  std::atomic<uint32_t> magic;
  uint32_t layout;
  pthread_mutex_t mutex;
  std::atomic<uint32_t> progress;  // bumped at every finished tick; the in-step members wait on it
  uint32_t removed;                // set by the last member out, before it removes the file
  double speed;
  int64_t epochNs;  // tick 0, on the monotonic clock every process shares
  std::atomic<int64_t> front;
  Member members[kMaxMembers];
  Slot slots[kSlots];
};

namespace {

constexpr uint32_t kLayout = static_cast<uint32_t>(sizeof(Shared));

// The steady clock is the monotonic clock, the same in every process on the machine.
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool processAlive(int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

void futexWait(std::atomic<uint32_t>& word, uint32_t seen, int64_t timeoutNs) {
  timespec timeout{static_cast<time_t>(timeoutNs / 1'000'000'000), static_cast<long>(timeoutNs % 1'000'000'000)};
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, seen, &timeout, nullptr, 0);
}

void futexWakeAll(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool privateDirectory(const char* dir) {
  struct stat st{};
  return dir && dir[0] == '/' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

// Where ethers live, and the prefix of their file names there.
std::pair<std::filesystem::path, std::string> etherPlace() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (privateDirectory(runtime)) return {runtime, kFilePrefix};
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                             : std::filesystem::temp_directory_path(ec);
  return {dir, std::string(kFilePrefix) + std::to_string(geteuid()) + "-"};
}

// The file is ours alone: a regular file of this user that nobody else may read or write.
bool ownPrivateFile(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool sameFile(int fd, const std::filesystem::path& path) {
  struct stat a{}, b{};
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void initialise(Shared& s, double speed) {
  new (&s) Shared{};
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&s.mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  s.layout = kLayout;
  s.speed = speed;
  s.epochNs = nowNs();
  for (Slot& slot : s.slots) slot.tick = -1;
  s.magic.store(kMagic, std::memory_order_release);
}

// A new start on an ether nobody is on any more (every member gone without leaving).
void restart(Shared& s, double speed) {
  s.speed = speed;
  s.epochNs = nowNs();
  s.front = 0;
  for (Slot& slot : s.slots) slot.tick = -1;
}

Shared* mapShared(int fd, int protection) {
  void* map = mmap(nullptr, sizeof(Shared), protection, MAP_SHARED, fd, 0);
  return map == MAP_FAILED ? nullptr : static_cast<Shared*>(map);
}

bool ready(const Shared& s) { return s.magic.load(std::memory_order_acquire) == kMagic && s.layout == kLayout; }

// Waits a moment for the creator to size and fill the file. Null when it does not.
Shared* mapWhenReady(int fd, bool& halfMade) {
  halfMade = false;
  for (int i = 0; i < 1000; ++i) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return nullptr;
    if (st.st_size == static_cast<off_t>(sizeof(Shared))) {
      Shared* s = mapShared(fd, PROT_READ | PROT_WRITE);
      if (s && ready(*s)) return s;
      if (s) munmap(s, sizeof(Shared));
    } else if (st.st_size != 0) {
      return nullptr;  // another layout: another version of the program
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  halfMade = true;
  return nullptr;
}

}  // namespace

std::string describeSpeed(double speed) {
  if (speed == kRealTime) return "in real time";
  if (speed == kUnlimited) return "as fast as its stations go";
  char text[64];
  std::snprintf(text, sizeof text, "at up to %g times real time", speed);
  return text;
}

std::string nameError(const std::string& name) {
  if (name.empty()) return "an ether needs a name";
  if (name.size() > 64) return "an ether's name has at most 64 characters";
  if (name[0] == '.') return "an ether's name cannot start with '.'";
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
      return "an ether's name holds only letters, digits, '-', '_' and '.', not \"" + name + "\"";
  return {};
}

std::filesystem::path etherPath(const std::string& name) {
  const auto [dir, prefix] = etherPlace();
  return dir / (prefix + name);
}

std::vector<EtherSummary> listEthers() {
  std::vector<EtherSummary> found;
  const auto [dir, prefix] = etherPlace();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(prefix, 0) != 0 || !nameError(file.substr(prefix.size())).empty()) continue;
    const int fd = open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    const Shared* s = nullptr;
    if (ownPrivateFile(fd) && fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(sizeof(Shared)))
      s = mapShared(fd, PROT_READ);
    close(fd);
    if (!s) continue;
    EtherSummary summary{file.substr(prefix.size()), 0, s->speed};
    if (ready(*s)) {
      const int64_t now = nowNs();
      for (const Member& m : s->members)
        if (processAlive(m.pid) && now - m.aliveNs < kStaleNs) ++summary.members;
    }
    munmap(const_cast<Shared*>(s), sizeof(Shared));
    if (summary.members > 0) found.push_back(summary);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return found;
}

EtherObserver::~EtherObserver() {
  if (shared_) munmap(const_cast<Shared*>(shared_), sizeof(Shared));
}

bool EtherObserver::open(const std::string& name) {
  if (shared_) return true;
  const int fd = ::open(etherPath(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  if (ownPrivateFile(fd) && fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(sizeof(Shared)))
    shared_ = mapShared(fd, PROT_READ);
  close(fd);
  if (shared_ && !ready(*shared_)) {
    munmap(const_cast<Shared*>(shared_), sizeof(Shared));
    shared_ = nullptr;
  }
  return shared_ != nullptr;
}

int64_t EtherObserver::frontTick() const { return shared_ ? shared_->front.load() : -1; }

bool EtherMedium::join(const std::string& name, double speed, std::string& error) {
  leave();
  if (std::string why = nameError(name); !why.empty()) {
    error = why;
    return false;
  }
  name_ = name;
  const std::filesystem::path path = etherPath(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool retry = false;
    if (attach(path, speed, error, retry)) return true;
    if (!retry) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  error = path.string() + ": the ether is made and removed again and again";
  return false;
}

bool EtherMedium::attach(const std::filesystem::path& path, double speed, std::string& error, bool& retry) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const bool creator = fd >= 0;
  if (!creator && errno == EEXIST) fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    retry = errno == ENOENT;  // the last member removed it meanwhile
    error = path.string() + ": " + std::strerror(errno);
    return false;
  }
  Shared* s = nullptr;
  if (creator) {
    if (ftruncate(fd, sizeof(Shared)) == 0) s = mapShared(fd, PROT_READ | PROT_WRITE);
    if (s) initialise(*s, speed);
  } else if (!ownPrivateFile(fd)) {
    error = path.string() + " is not this user's private file: it is not used";
    close(fd);
    return false;
  } else {
    bool halfMade = false;
    s = mapWhenReady(fd, halfMade);
    if (!s && halfMade) {
      // Its creator died before it had filled it in.
      if (sameFile(fd, path)) unlink(path.c_str());
      close(fd);
      retry = true;
      return false;
    }
  }
  if (!s) {
    error = path.string() + (creator ? ": " + std::string(std::strerror(errno)) : " is not an ether of this program");
    if (creator) unlink(path.c_str());
    close(fd);
    return false;
  }
  shared_ = s;
  fd_ = fd;
  path_ = path;
  speed_ = speed;
  lock();
  if (s->removed) {
    unlock();
    detach();
    retry = true;
    return false;
  }
  const bool alone = dropStaleMembers(nowNs()) == 0;
  if (alone && !creator) restart(*s, speed);
  std::string why;
  if (s->speed != speed) why = "the ether runs " + describeSpeed(s->speed) + ", not " + describeSpeed(speed);
  if (why.empty()) registerMember(why);
  unlock();
  if (why.empty()) {
    own_.assign(static_cast<size_t>(kTickSamples) * (kHearingLag + 1), 0);
    ownTick_.assign(kHearingLag + 1, -1);
    return true;
  }
  error = "ether \"" + name_ + "\": " + why;
  detach();
  return false;
}

void EtherMedium::detach() {
  munmap(shared_, sizeof(Shared));
  close(fd_);
  shared_ = nullptr;
  fd_ = -1;
}

// Under the lock. In real time a member starts at the clock's tick; in step at the front.
bool EtherMedium::registerMember(std::string& error) {
  Shared& s = *shared_;
  for (int i = 0; i < kMaxMembers; ++i) {
    Member& m = s.members[i];
    if (m.pid != 0) continue;
    static std::atomic<uint32_t> counter{0};
    token_ = static_cast<uint32_t>(std::random_device{}()) ^ (++counter << 20);
    if (token_ == 0) token_ = 1;
    const int64_t now = nowNs();
    m.pid = static_cast<int32_t>(getpid());
    m.token = token_;
    m.completed = inStep() ? s.front.load() : (now - s.epochNs) / kTickNs;
    m.aliveNs = now;
    member_ = i;
    return true;
  }
  member_ = -1;
  error = "it has " + std::to_string(kMaxMembers) + " stations on it already";
  return false;
}

void EtherMedium::lock() {
  if (pthread_mutex_lock(&shared_->mutex) == EOWNERDEAD) pthread_mutex_consistent(&shared_->mutex);
}

void EtherMedium::unlock() { pthread_mutex_unlock(&shared_->mutex); }

// Under the lock: frees the places of members that died or went stale; returns how many others
// are left.
int EtherMedium::dropStaleMembers(int64_t now) {
  int others = 0;
  for (int i = 0; i < kMaxMembers; ++i) {
    Member& m = shared_->members[i];
    if (m.pid == 0 || i == member_) continue;
    if (!processAlive(m.pid) || now - m.aliveNs > kStaleNs) {
      m.pid = 0;
      m.token = 0;
      continue;
    }
    ++others;
  }
  return others;
}

void EtherMedium::leave() {
  if (!shared_) return;
  lock();
  if (member_ >= 0 && shared_->members[member_].token == token_) {
    shared_->members[member_].pid = 0;
    shared_->members[member_].token = 0;
  }
  member_ = -1;
  if (dropStaleMembers(nowNs()) == 0) {
    shared_->removed = 1;
    if (sameFile(fd_, path_)) unlink(path_.c_str());
  }
  unlock();
  ++shared_->progress;
  futexWakeAll(shared_->progress);
  detach();
}

int64_t EtherMedium::nextTick() {
  Shared& s = *shared_;
  const bool dropped = member_ < 0 || s.members[member_].token != token_;
  if (dropped) {
    std::string full;
    lock();
    registerMember(full);  // when there is no room, we tick on unheard until there is
    unlock();
  }
  const int64_t last = member_ >= 0 ? s.members[member_].completed.load() : s.front.load();
  if (inStep()) return dropped ? s.front.load() + 1 : last + 1;
  const int64_t clock = (nowNs() - s.epochNs) / kTickNs;
  return last + 1 < clock - kMaxLateTicks ? clock : last + 1;
}

int64_t EtherMedium::tickDueNs(int64_t tick) const { return shared_->epochNs + tick * kTickNs; }

bool EtherMedium::othersAllow(int64_t tick) {
  Shared& s = *shared_;
  const int64_t now = nowNs();
  if (member_ >= 0) s.members[member_].aliveNs = now;
  const auto blocked = [&] {
    for (int i = 0; i < kMaxMembers; ++i)
      if (i != member_ && s.members[i].pid != 0 && s.members[i].completed < tick - kHearingLag) return true;
    return false;
  };
  if (!blocked()) return true;
  if (now - lastSweepNs_ < kSweepEveryNs) return false;
  lastSweepNs_ = now;
  lock();
  dropStaleMembers(now);
  unlock();
  return !blocked();
}

void EtherMedium::waitForOthers(int64_t timeoutNs) {
  Shared& s = *shared_;
  const uint32_t seen = s.progress.load();
  if (member_ >= 0) s.members[member_].aliveNs = nowNs();
  futexWait(s.progress, seen, timeoutNs);
}

void EtherMedium::exchange(int64_t tick, const int16_t* played, bool hearSelf, int32_t* heard) {
  Shared& s = *shared_;
  const bool sounding = std::any_of(played, played + kTickSamples, [](int16_t v) { return v != 0; });
  const size_t ownAt = static_cast<size_t>(tick % (kHearingLag + 1));
  std::copy(played, played + kTickSamples, own_.begin() + static_cast<long>(ownAt * kTickSamples));
  ownTick_[ownAt] = sounding ? tick : -1;

  const int64_t heardTick = tick - kHearingLag;
  bool ownPartIn = false;
  lock();
  if (sounding) {
    Slot& slot = s.slots[tick % kSlots];
    if (slot.tick != tick) {
      slot.tick = tick;
      std::fill(std::begin(slot.sum), std::end(slot.sum), 0);
    }
    for (int i = 0; i < kTickSamples; ++i) slot.sum[i] += played[i];
  }
  if (heardTick >= 0 && s.slots[heardTick % kSlots].tick == heardTick) {
    const Slot& slot = s.slots[heardTick % kSlots];
    std::copy(std::begin(slot.sum), std::end(slot.sum), heard);
    ownPartIn = ownTick_[static_cast<size_t>(heardTick % (kHearingLag + 1))] == heardTick;
  } else {
    std::fill(heard, heard + kTickSamples, 0);
  }
  if (member_ >= 0 && s.members[member_].token == token_) {
    s.members[member_].completed = tick;
    s.members[member_].aliveNs = nowNs();
  }
  if (s.front < tick) s.front = tick;
  unlock();
  if (ownPartIn && !hearSelf) {
    const int16_t* own = own_.data() + (heardTick % (kHearingLag + 1)) * kTickSamples;
    for (int i = 0; i < kTickSamples; ++i) heard[i] -= own[i];
  }
  ++s.progress;
  futexWakeAll(s.progress);
}

int64_t EtherMedium::frontTick() const { return shared_ ? shared_->front.load() : -1; }

int EtherMedium::liveMembers() {
  if (!shared_) return 0;
  lock();
  const int others = dropStaleMembers(nowNs());
  const bool self = member_ >= 0 && shared_->members[member_].token == token_;
  unlock();
  return others + (self ? 1 : 0);
}

}  // namespace rqvel::ether
