// The key-value store files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "host_core/kv_store.hpp"
#include "platform/atomic_file.hpp"
#include "test_dir.hpp"

namespace {

using tarnvik::host::KvStore;
using tarnvik::host::KvStores;

TEST(KvStore, SetSavesAtomicallyWithPrivateMode) {
  TestDir dir;
  KvStores stores(dir.path / "com.qorv.tarnvik");
  auto store = stores.open("settings.json");
  // `open` gives a `Result` around a pointer-like handle, hence `(*store)->`. The handle refers to
  // the store that `stores` keeps, so `save_all` sees the values set through it.
  ASSERT_TRUE(store) << store.error();
  (*store)->set("themeName", "dark");
  (*store)->set("fontSize", 14);
  // `set` changes memory only; nothing reaches the disk before `save_all`. The test never creates
  // the `com.qorv.tarnvik` folder itself.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "com.qorv.tarnvik" / "settings.json"));
  ASSERT_TRUE(stores.save_all());

  const auto file = dir.path / "com.qorv.tarnvik" / "settings.json";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto text = tarnvik::platform::read_file(file);
  ASSERT_TRUE(text);
  auto json = nlohmann::json::parse(*text);
  EXPECT_EQ(json["themeName"], "dark");
  EXPECT_EQ(json["fontSize"], 14);

  // A second process start reads it back.
  KvStores again(dir.path / "com.qorv.tarnvik");
  auto reread = again.open("settings.json");
  ASSERT_TRUE(reread);
  EXPECT_EQ((*reread)->get("themeName"), nlohmann::json("dark"));
  // Keys come back sorted, not in the order they were set: `themeName` was set first but follows
  // `fontSize`.
  EXPECT_EQ((*reread)->keys(), (std::vector<std::string>{"fontSize", "themeName"}));
  EXPECT_EQ((*reread)->entries(), nlohmann::json::parse(R"([["fontSize",14],["themeName","dark"]])"));
}

TEST(KvStore, OperationsOnValues) {
  TestDir dir;
  auto store = KvStore::load(dir.path / "s.json");
  ASSERT_TRUE(store);
  // `s.json` was never written; a missing file loads as an empty store and is not an error.
  EXPECT_FALSE(store->get("k"));
  store->set("k", nullptr);  // a stored null is still a key
  EXPECT_TRUE(store->has("k"));
  EXPECT_EQ(store->length(), 1u);
  EXPECT_TRUE(store->erase("k"));
  // The result tells whether the key was there, so the second erase of `k` gives false.
  EXPECT_FALSE(store->erase("k"));
  store->set("a", {{"nested", true}});
  store->clear();
  EXPECT_EQ(store->length(), 0u);
  // An emptied store still has to count as changed, or a save could skip it and leave the old
  // entries in the file.
  EXPECT_TRUE(store->dirty());
}

TEST(KvStore, ABrokenFileIsNeverReplacedByAnEmptyStore) {
  TestDir dir;
  const auto file = dir.path / "settings.json";
  // The last two are valid JSON but not objects, so parsing without an error is not enough for a
  // store.
  for (const char* content : {"{not json", "[1,2]", "\"text\""}) {
    { std::ofstream(file) << content; }
    auto store = KvStore::load(file);
    ASSERT_FALSE(store) << content;
    EXPECT_NE(store.error().find("settings.json"), std::string::npos);
    KvStores stores(dir.path);
    EXPECT_FALSE(stores.open("settings.json")) << content;
    // Saving succeeds because the failed `open` left nothing to write. Had it kept an empty store
    // under that name, this call could replace the user's file.
    EXPECT_TRUE(stores.save_all());
    auto kept = tarnvik::platform::read_file(file);
    EXPECT_EQ(*kept, content);
  }
}

TEST(KvStore, PathsStayInsideTheFolder) {
  const std::filesystem::path base = "/data/app";
  EXPECT_EQ(*tarnvik::host::store_file_path(base, "settings.json"), base / "settings.json");
  EXPECT_EQ(*tarnvik::host::store_file_path(base, "sub/x.json"), base / "sub/x.json");
  // `a/../../x.json` starts inside the folder and still climbs out of it, while `.` and `dir/`
  // name a folder rather than a file.
  for (const char* bad : {"", "/etc/passwd", "../x.json", "a/../../x.json", ".", "dir/"}) {
    EXPECT_FALSE(tarnvik::host::store_file_path(base, bad)) << bad;
  }
}

TEST(KvStore, NoFolderMeansAClearError) {
  // The missing folder is handed over as a failed result; construction accepts it, and the reason
  // comes out of `open`.
  KvStores stores(tarnvik::fail("no home folder"));
  auto store = stores.open("settings.json");
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().find("no home folder"), std::string::npos);
}

}  // namespace
