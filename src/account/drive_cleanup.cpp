/*
 * Finds the user's backup files on Google Drive by name and deletes them through the Drive API.
 * One list request yields the ids, then each id gets its own DELETE, all over the same client with
 * the same bearer token. drive_backup_file_name belongs to this path: the file name is put into
 * the list URL unencoded, which relies on the letters-only form it produces.
 */
#include "account/drive_cleanup.hpp"

#include "account/url_encoding.hpp"
#include "json/value_parse.hpp"
#include "util/http_client.hpp"

namespace tarnvik::account {

std::string drive_backup_file_name(std::string_view email) {
  // Without an "@", find gives npos and the whole text is used. A local part "jo.doe-7" becomes
  // "jodoe.json"; one of digits alone becomes "default.json".
  const std::string_view local = email.substr(0, email.find('@'));
  std::string name;
  for (const char c : local) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) name.push_back(c);
  }
  if (name.empty()) name = "default";
  return name + ".json";
}

Status delete_drive_backup(std::string_view access_token, std::string_view file_name, const PrintLine& print,
                           const DriveCalls& calls) {
  auto client = util::HttpClient::create();
  if (!client) return fail("Drive list request failed: " + client.error());
  auto request_for = [&](std::string method, std::string url) {
    util::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.https_only = true;
    request.total_timeout = calls.timeout;
    request.headers.push_back({"Authorization", "Bearer " + std::string(access_token)});
    return request;
  };

  // The query name = '<file>' and trashed = false, already encoded; the
  // file name is letters and ".json", which need none.
  auto listed =
      client->perform(request_for("GET", calls.files_url + "?q=name%20%3D%20'" + std::string(file_name) +
                                             "'%20and%20trashed%20%3D%20false&fields=files(id,name)"));
  // Only a failure while sending is reported here. A later failure still has a status to judge, so
  // an error status with an unreadable body is reported as that status with an empty body text.
  if (!listed.ok() && listed.stage == util::HttpStage::Send) {
    return fail("Drive list request failed: " + *listed.error);
  }
  const long status = listed.response.status;
  if (status < 200 || status > 299) {
    const std::string body = listed.ok() ? listed.response.text() : std::string();
    return fail("Drive list failed: " + util::http_status_text(status) + " " + body);
  }
  // Reached only with a 2xx status whose body could not be read.
  if (!listed.ok()) return fail("Failed to parse Drive list response: " + *listed.error);
  auto parsed = json::parse_value(listed.response.text());
  if (!parsed) return fail("Failed to parse Drive list response: " + parsed.error());

  // find is called only on an object; the end() arm just gives the expression a value. An answer
  // without a "files" array counts as nothing to delete and is a success.
  const auto files = parsed->is_object() ? parsed->find("files") : parsed->end();
  if (!parsed->is_object() || files == parsed->end() || !files->is_array()) return {};
  for (const auto& file : *files) {
    const auto id = file.is_object() ? file.find("id") : file.end();
    // An entry without a text id is skipped and does not fail the run.
    if (!file.is_object() || id == file.end() || !id->is_string()) continue;
    const std::string file_id = id->get<std::string>();
    print("Deleting Drive file: " + file_id);
    // A Drive id is letters, digits, "-" and "_", which the encoding keeps;
    // anything else in it cannot reach another path.
    auto deleted =
        client->perform(request_for("DELETE", calls.files_url + "/" + percent_encode_component(file_id)));
    if (!deleted.ok() && deleted.stage == util::HttpStage::Send) {
      return fail("Drive delete request failed: " + *deleted.error);
    }
    const long code = deleted.response.status;
    // Any status outside 2xx ends the run, including a 404 for a file that vanished after the
    // listing.
    if (code < 200 || code > 299) {
      const std::string body = deleted.ok() ? deleted.response.text() : std::string();
      return fail("Drive delete failed: " + util::http_status_text(code) + " " + body);
    }
    print("Successfully deleted Drive file: " + file_id);
  }
  return {};
}

}  // namespace tarnvik::account
