// Key-value store files for the page. Changes live in memory and are saved
// 100 ms after the last one (or at once on "save", and when the app ends).
#include <cstdio>
#include <map>
#include <set>

#include "host/plugins/plugins.hpp"

namespace tarnvik::host {

namespace {

constexpr guint kAutosaveMs = 100;

class StorePlugin final : public Plugin {
 public:
  explicit StorePlugin(Shell& shell) : shell_(shell) {}
  // Each pending source holds a raw pointer to a Timer that dies with this object, so the sources
  // must go first. Changes still waiting for their timer are not saved here.
  ~StorePlugin() override {
    for (auto& [path, timer] : timers_) g_source_remove(timer->source);
  }
  std::string_view name() const override { return "store"; }

  bool handle(PluginCall& call) override {
    static const std::set<std::string, std::less<>> kOps = {
        "load",  "get_store", "get",    "set",     "has",    "delete", "clear",
        "reset", "keys",      "values", "entries", "length", "reload", "save"};
    if (kOps.count(call.operation) == 0) return false;
    answer(call.responder, run(call.operation, call.args));
    return true;
  }

 private:
  // What a timeout callback needs to find its store again. `timers_` owns it and GLib gets the
  // bare pointer, so it must stay at one heap address while its source lives.
  struct Timer {
    StorePlugin* self;
    std::string path;
    guint source = 0;
  };

  Result<nlohmann::json> run(const std::string& op, const PluginArgs& args) {
    auto path = args.text("path");
    if (!path) return path.failure();
    auto store = op == "reload" ? shell_.stores().reload(*path) : shell_.stores().open(*path);
    if (!store) return store.failure();
    KvStore& s = **store;
    // Opening or reloading above was the whole job.
    if (op == "load" || op == "get_store" || op == "reload") return nlohmann::json(nullptr);
    if (op == "save") {
      // The pending timer is dropped because this save covers its changes.
      cancel_autosave(*path);
      if (auto saved = s.save(true); !saved) return saved.failure();
      return nlohmann::json(nullptr);
    }
    if (op == "keys") return nlohmann::json(s.keys());
    if (op == "values") return s.values();
    if (op == "entries") return s.entries();
    if (op == "length") return nlohmann::json(s.length());
    if (op == "clear" || op == "reset") {
      s.clear();
      schedule_autosave(*path);
      return nlohmann::json(nullptr);
    }
    // The operations from here on work on one key.
    auto key = args.text("key");
    if (!key) return key.failure();
    if (op == "get") {
      auto v = s.get(*key);
      // A missing key and a stored null both answer null; "has" is there to tell them apart.
      return v ? *v : nlohmann::json(nullptr);
    }
    if (op == "has") return nlohmann::json(s.has(*key));
    if (op == "delete") {
      bool removed = s.erase(*key);
      // Deleting a key that isn't there changes nothing, so it starts no save.
      if (removed) schedule_autosave(*path);
      return nlohmann::json(removed);
    }
    // set
    auto value = args.value("value");
    if (!value) return value.failure();
    s.set(*key, std::move(*value));
    schedule_autosave(*path);
    return nlohmann::json(nullptr);
  }

  // Restarts the wait for this path alone. Changes at 0, 60 and 90 ms lead to one save at about
  // 190 ms, while timers of other paths run on.
  void schedule_autosave(const std::string& path) {
    cancel_autosave(path);
    auto timer = std::make_unique<Timer>(Timer{this, path});
    // The pointer stays valid after the move below, which hands over ownership without moving the
    // Timer itself.
    timer->source = g_timeout_add(kAutosaveMs, on_autosave, timer.get());
    timers_[path] = std::move(timer);
  }

  void cancel_autosave(const std::string& path) {
    auto it = timers_.find(path);
    if (it == timers_.end()) return;
    // The source goes before the entry, since erasing the entry frees the Timer that the source
    // points to.
    g_source_remove(it->second->source);
    timers_.erase(it);
  }

  static gboolean on_autosave(gpointer data) {
    auto* timer = static_cast<Timer*>(data);
    StorePlugin* self = timer->self;
    // This must be a copy: the erase below frees the Timer and its string. Erasing the entry also
    // keeps a later cancel from removing a source that has already ended.
    const std::string path = timer->path;
    self->timers_.erase(path);  // frees `timer`; the source ends with this call
    auto store = self->shell_.stores().open(path);
    if (store) {
      // No page call is waiting for this save, so a failure goes to stderr.
      if (auto saved = (*store)->save(); !saved) std::fprintf(stderr, "%s\n", saved.error().c_str());
    }
    return G_SOURCE_REMOVE;
  }

  Shell& shell_;
  std::map<std::string, std::unique_ptr<Timer>> timers_;
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin(Shell& shell) { return std::make_unique<StorePlugin>(shell); }

}  // namespace tarnvik::host
