#pragma once
// The blurred overlay: while a secondary window is open, its host window (for the
// launcher always the main window) lies under a blurred, slightly darkened still
// of itself.
//
// Model: the host's overlay is its control "DaruvMask" (ui::kMainOverlay), a canvas
// laid over the whole window. A host whose form has no such control (only the
// main window's has one) keeps its entry in the list and its tracking, but
// nothing is drawn over it. show_overlay takes a snapshot of the host through
// the front end, builds the picture once, keeps it here, sets the control's rect
// to the host's client area, its picture to a fresh resource name
// ("overlay:<id>") and makes it visible. The front end, seeing the picture change,
// asks overlay_picture(host) for the pixels and paints them 1:1; painting never
// recomputes anything. hide_overlay hides the control again. When an overlay
// replaces an earlier one, the earlier one is hidden before the snapshot is asked
// for: the front end's snapshot must show the window without its overlay.
//
// While a host has an overlay, this service listens to the host's window model
// (the "tracking"): a change of the host's rect places the overlay again. The
// listener is removed with the last overlay of the host.
//
// Everything here runs on the UI thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/events.hpp"
#include "ui/window_model.hpp"

namespace quorvix::ui {

// The overlay picture: `snapshot` scaled down to a quarter of its width and height
// (area averaging) and back up with bilinear filtering, then black blended over it
// at a constant opacity of 50/255. The result has the snapshot's size and an
// opaque alpha channel. A snapshot smaller than 4 pixels either way is only
// darkened; an empty or malformed one (rgba size not width*height*4) gives an
// empty picture.
Image make_overlay_picture(const Image& snapshot);

// The same into a caller-owned result, reusing its storage (benchmarks, repeated
// builds). `out` must not alias `snapshot`.
void make_overlay_picture(const Image& snapshot, Image& out);

using OverlayId = uint64_t;

class Overlays {
 public:
  // Where snapshots come from (normally FrontEnd::snapshot). UI thread.
  using SnapshotSource = std::function<std::optional<Image>(const std::string& window)>;

  explicit Overlays(WindowSet& windows, SnapshotSource source = {});
  ~Overlays();
  Overlays(const Overlays&) = delete;
  Overlays& operator=(const Overlays&) = delete;

  void set_snapshot_source(SnapshotSource source) { snapshot_ = std::move(source); }

  // Lays an overlay over the host of `window` (the window itself: every window of
  // the launcher is top level). A host's earlier overlay is removed first, so each
  // host has at most one and it shows a fresh snapshot. Returns none when
  // `window` names no window. Without a snapshot source or snapshot the overlay
  // still covers the host, with an empty picture.
  std::optional<OverlayId> show_overlay(const std::string& window);

  // Removes every overlay, in creation order, and empties the list.
  void hide_overlay();

  // The host is going away (the front end destroys its window): its overlay is
  // removed and dropped from the list.
  void host_destroyed(const std::string& host);

  // The picture of the host's current overlay, or nullptr. The pointer stays
  // valid until that overlay is removed or replaced.
  const Image* overlay_picture(const std::string& host) const;

  // Inspection (tests, automation).
  std::optional<OverlayId> overlay_of(const std::string& host) const;
  std::vector<OverlayId> list() const;           // creation order
  bool tracking(const std::string& host) const;  // the host's moves are followed

 private:
  struct Entry {
    OverlayId id = 0;
    std::string host;
    std::shared_ptr<const Image> picture;
  };
  void remove(OverlayId id);
  void place(const std::string& host);
  void track(const std::string& host);
  void untrack(const std::string& host);

  WindowSet& windows_;
  SnapshotSource snapshot_;
  std::vector<Entry> list_;               // creation order
  std::map<std::string, int> listeners_;  // host -> model listener id
  OverlayId next_id_ = 1;
};

}  // namespace quorvix::ui
