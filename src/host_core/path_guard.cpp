/*
 * Decides access by comparing resolved paths. The constructor and `allow_picked` resolve what they
 * store and `check` resolves what it is asked, so both sides have the same form. Callers get the
 * resolved path back, which is the one that was checked.
 */
#include "host_core/path_guard.hpp"

#include <algorithm>

namespace tarnvik::host {

namespace fs = std::filesystem;

namespace {

// Works for a file that does not exist yet: the existing part is resolved, the rest only
// normalized.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  if (ec) return p.lexically_normal();
  return out;
}

// Compares whole elements: `/a/app/x` is within `/a/app`, `/a/app2` is not.
bool is_within(const fs::path& p, const fs::path& folder) {
  auto [f, q] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
  // A trailing empty element of "dir/" matches anything.
  return f == folder.end() || (std::next(f) == folder.end() && f->empty());
}

std::string refusal(std::string_view path) {
  return "Access to " + std::string(path) +
         " is not allowed: only files picked in a dialog and the app's own folder can be used";
}

}  // namespace

PathGuard::PathGuard(std::vector<fs::path> folders) {
  for (auto& f : folders) folders_.push_back(resolved(f));
}

void PathGuard::allow_picked(const fs::path& path) {
  std::lock_guard lock(mu_);
  picked_.insert(resolved(path));
}

Result<fs::path> PathGuard::check(std::string_view path) const {
  const std::string text(path);
  if (text.empty() || text.find('\0') != std::string::npos) return fail(refusal(path));
  fs::path p(text);
  if (!p.is_absolute()) return fail(refusal(path));
  fs::path real = resolved(p);
  std::lock_guard lock(mu_);
  if (picked_.count(real) > 0) return real;
  for (const auto& folder : folders_) {
    if (is_within(real, folder)) return real;
  }
  return fail(refusal(path));
}

}  // namespace tarnvik::host
