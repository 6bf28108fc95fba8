#pragma once
// The life of an object whose callbacks may be called after it is gone: a reply
// posted by a worker, a timer's tick, a completion handed to an asynchronous call.
// The owner holds a LifeToken as a member (declared last, so it ends first);
// closures made with guard() do nothing once the owner has ended it or been
// destroyed.
//
// The check and the call happen on one thread, so a guarded closure must run on
// the thread that ends the token (the UI thread: Dispatcher::post_guarded and the
// TimerService deliver there). guard() and post_guarded may be called on any
// thread while the owner exists; end() only changes a flag, so they may race
// with it. A worker thread that uses its owner must be stopped before the owner
// goes; a guard is no substitute for that.
#include <atomic>
#include <memory>
#include <utility>

namespace quorvix {

class LifeToken {
 public:
  LifeToken() = default;
  ~LifeToken() = default;
  LifeToken(const LifeToken&) = delete;
  LifeToken& operator=(const LifeToken&) = delete;

  // Ends the life before the destructor does (an owner shutting down early);
  // every guard made so far, and every one made later, does nothing.
  void end() { life_->store(false); }
  bool alive() const { return life_->load(); }

  // A closure that calls fn with its arguments while this life lasts.
  template <typename Fn>
  auto guard(Fn fn) const {
    return [life = std::weak_ptr<const std::atomic<bool>>(life_), fn = std::move(fn)](auto&&... args) mutable {
      if (const auto held = life.lock(); held && held->load()) fn(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  // Never reassigned, so copying it into a guard is safe on any thread.
  const std::shared_ptr<std::atomic<bool>> life_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace quorvix
