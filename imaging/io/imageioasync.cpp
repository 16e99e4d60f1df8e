// The asynchronous mode of the image I/O component: each load or save on a
// worker thread of its own, listed under one lock, served in the order of
// the calls so that the operations of one component never overlap.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/io/imageio.h"

namespace folio::imaging {

struct TImageIO::TAsyncState {
  std::mutex CS;                        // guards everything below
  std::condition_variable Changed;      // a worker started, ended, or the gate opened
  std::vector<std::thread::id> Listed;  // the workers that have not ended
  std::vector<std::thread> Threads;     // joined by WaitThreads and the destructor
  uint64_t NextTicket = 0;              // the call order
  uint64_t Serving = 0;                 // the ticket whose operation may run
  bool Suspended = false;
  std::atomic<bool> AbortRequested{false};
};

TImageIO::TImageIO()
    : fOwnBitmap(std::make_unique<TPxBitmap>()),
      fPxBitmap(fOwnBitmap.get()),
      fParams(std::make_unique<TIOParamsVals>(this)),
      fAsync(std::make_unique<TAsyncState>()) {}

TImageIO::~TImageIO() {
  // Running workers finish (they are not aborted) before the component goes.
  WaitThreads(false);
}

bool TImageIO::RunAsync(std::function<void()> Operation) {
  if (!fAsyncMode || OwnsBitmap() || IsInsideAsyncThread()) return false;
  TAsyncState& state = *fAsync;
  std::unique_lock lock(state.CS);
  const uint64_t ticket = state.NextTicket++;
  state.Threads.emplace_back([this, ticket, Operation = std::move(Operation)] {
    TAsyncState& shared = *fAsync;
    {
      std::unique_lock inner(shared.CS);
      shared.Changed.wait(inner, [&] { return shared.Serving == ticket && !shared.Suspended; });
    }
    if (shared.AbortRequested.load()) {
      fAborting = true;  // asked to stop before it began
    } else {
      try {
        Operation();
      } catch (...) {
        // A save's exception has no caller to reach on a worker; Aborting tells.
        fAborting = true;
      }
    }
    std::lock_guard inner(shared.CS);
    ++shared.Serving;
    shared.Listed.erase(std::find(shared.Listed.begin(), shared.Listed.end(), std::this_thread::get_id()));
    shared.Changed.notify_all();
  });
  // Listed before the worker can look for itself: it waits for this lock.
  state.Listed.push_back(state.Threads.back().get_id());
  return true;
}

bool TImageIO::IsInsideAsyncThread() {
  std::lock_guard lock(fAsync->CS);
  return std::find(fAsync->Listed.begin(), fAsync->Listed.end(), std::this_thread::get_id()) != fAsync->Listed.end();
}

void TImageIO::WaitThreads(bool Aborts) {
  if (IsInsideAsyncThread()) return;  // a worker cannot wait for itself
  TAsyncState& state = *fAsync;
  std::vector<std::thread> ended;
  {
    std::unique_lock lock(state.CS);
    if (Aborts) {
      state.AbortRequested = true;
      state.Suspended = false;
      state.Changed.notify_all();
    }
    state.Changed.wait(lock, [&] { return state.Listed.empty(); });
    ended.swap(state.Threads);
    state.AbortRequested = false;
  }
  for (std::thread& thread : ended) thread.join();
  if (Aborts) fAborting = true;
}

void TImageIO::SuspendThreads() {
  std::lock_guard lock(fAsync->CS);
  fAsync->Suspended = true;
}

void TImageIO::ResumeThreads() {
  std::lock_guard lock(fAsync->CS);
  fAsync->Suspended = false;
  fAsync->Changed.notify_all();
}

bool TImageIO::AsyncRunning() { return ThreadsCount() > 0; }

int TImageIO::ThreadsCount() {
  std::lock_guard lock(fAsync->CS);
  return static_cast<int>(fAsync->Listed.size());
}

void TImageIO::DoProgress(void* Sender, int Percent) {
  if (fAsync && IsInsideAsyncThread()) {
    // Workers stop here when asked to, and pause while suspended.
    TAsyncState& state = *fAsync;
    if (state.AbortRequested.load()) fAborting = true;
    std::unique_lock lock(state.CS);
    state.Changed.wait(lock, [&] { return !state.Suspended || state.AbortRequested.load(); });
  }
  if (OnProgress) OnProgress(Sender, Percent);
}

}  // namespace folio::imaging
