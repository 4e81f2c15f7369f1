// Benchmark of the data store on a 30 MB document: save and load against the
// bare file operations they wrap, the store's write against its O_DIRECT
// alternative, with the peak memory of a save.
#include <fcntl.h>
#include <malloc.h>
#include <simdjson.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "command_request.h"
#include "data_store.h"
#include "file_io.h"
#include "json_check.h"

namespace fs = std::filesystem;
using namespace kestrune;

namespace {

constexpr int rounds = 11;
constexpr int save_rounds = 31;  // the save's ratio is near its target: more rounds for a steady figure

// A page-like document: records with photos as base64 data URLs.
std::string make_document(std::size_t target) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(7);
  std::string doc = R"({"firearms":[)";
  for (int i = 0; doc.size() < target; ++i) {
    if (i) doc += ',';
    doc += R"({"id":")" + std::to_string(1700000000000 + i) + R"(","name":"Rifle )" + std::to_string(i) +
           R"(","caliber":".308 Win","roundCount":)" + std::to_string(i * 37) +
           R"(,"qty":100000000000000000000,"notes":"line\nbreak \"quoted\" \u00e9","images":["data:image/jpeg;base64,)";
    for (int k = 0; k < 200000; ++k) doc += alphabet[random() % 64];
    doc += R"("]})";
  }
  doc += R"(],"loads":[],"sessions":[],"inventory":{},"analysis":{},"settings":{}})";
  return doc;
}

std::string json_string(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 50 + 2);
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Sample {
  double ms;
  double extra_mb;  // peak resident memory above the start, in MB
};

Sample measure(const std::function<void()>& body) {
  reset_peak();
  long before = status_kb("VmRSS:");
  auto t0 = std::chrono::steady_clock::now();
  body();
  auto t1 = std::chrono::steady_clock::now();
  long peak = status_kb("VmHWM:");
  return {std::chrono::duration<double, std::milli>(t1 - t0).count(), (peak - before) / 1024.0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median of a[i] / b[i] over rounds that took turns: a burst of other
// work on the machine spoils one round, not the figure.
double median_ratio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
  return median(ratios);
}

// The same durable write as a save's, in bare calls: temporary file, write,
// fsync, rename, then fsync of the folder so that the rename lasts.
void durable_write(const fs::path& target, const std::string& data) {
  fs::path temp = target.string() + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || ::fsync(fd) != 0)
    std::perror("baseline write");
  ::close(fd);
  fs::rename(temp, target);
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0 || ::fsync(dir) != 0) std::perror("baseline folder fsync");
  ::close(dir);
}

// The alternative to the store's plain write, measured against it: texts
// from 1 MiB on go past the page cache with O_DIRECT, in blocks of
// direct_chunk bytes staged in an aligned buffer; the tail that fills no
// whole direct_align block, and whatever direct writing refuses, goes
// through the page cache.
constexpr std::size_t direct_min = std::size_t{1} << 20;
constexpr std::size_t direct_chunk = std::size_t{1} << 20;
constexpr std::size_t direct_align = 4096;

Failure write_direct(int fd, std::string_view data) {
  const int flags = data.size() >= direct_min ? ::fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return write_all(fd, data);
  std::unique_ptr<char, decltype(&std::free)> stage(static_cast<char*>(std::aligned_alloc(direct_align, direct_chunk)),
                                                    &std::free);
  const std::size_t bulk = stage ? data.size() - data.size() % direct_align : 0;
  std::size_t done = 0;
  while (done < bulk) {
    const std::size_t n = std::min(direct_chunk, bulk - done);
    std::memcpy(stage.get(), data.data() + done, n);
    const ssize_t written = ::write(fd, stage.get(), n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
    if (static_cast<std::size_t>(written) != n) break;
  }
  if (::fcntl(fd, F_SETFL, flags) != 0) return os_error_text(errno);
  return write_all(fd, data.substr(done));
}

// write_file_atomic with the O_DIRECT write: the same replacement beside the
// target, only the bytes go another way.
Failure write_file_atomic_direct(const fs::path& target, std::string_view data) {
  FileReplacement replacement;
  if (auto failure = begin_replace_no_links(target, 0666, replacement)) return failure;
  if (auto failure = write_direct(replacement.fd(), data)) return failure;
  return replacement.commit();
}

std::string plain_read(const fs::path& path) {
  std::string out(fs::file_size(path), '\0');
  int fd = ::open(path.c_str(), O_RDONLY);
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return out;
}

}  // namespace

int main() {
  // Large blocks straight from and back to the system, so that peaks show.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  std::string base = (fs::temp_directory_path() / "kestrune-bench-XXXXXX").string();
  if (!::mkdtemp(base.data())) return 1;
  ::setenv("HOME", base.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  fs::path folder = app_data_dir();
  fs::path baseline_file = folder / "baseline.out";

  const std::string source = make_document(30'000'000);
  std::string doc;
  doc.reserve(source.size() + json_padding);
  doc = source;
  const double doc_mb = doc.size() / 1e6;
  std::printf("document: %.1f MB, data folder %s\n", doc_mb, folder.c_str());

  if (!save_app_data(doc).ok) return 1;  // a data file exists: every save backs up and prunes
  std::vector<double> save_ms, base_ms, atomic_ms, direct_ms, save_mb, router_ms, router_mb, load_ms, read_ms;
  for (int i = 0; i < save_rounds; ++i) {
    Sample s = measure([&] {
      if (!save_app_data(doc).ok) std::puts("save failed");
    });
    save_ms.push_back(s.ms);
    save_mb.push_back(s.extra_mb);
    base_ms.push_back(measure([&] { durable_write(baseline_file, doc); }).ms);
    atomic_ms.push_back(measure([&] {
                          if (write_file_atomic(folder / "atomic.out", doc)) std::puts("atomic write failed");
                        }).ms);
    direct_ms.push_back(measure([&] {
                          if (write_file_atomic_direct(folder / "direct.out", doc)) std::puts("direct write failed");
                        }).ms);
  }
  for (int i = 0; i < 3; ++i) {
    CommandRequest req;
    req.name = "save_app_data";
    // With spare room behind the text, as the bridge hands it over.
    const std::string args = "{\"data\":" + json_string(source) + "}";
    req.args_json.reserve(args.size() + json_padding);
    req.args_json = args;
    Sample s = measure([&] { command_router(req); });
    router_ms.push_back(s.ms);
    router_mb.push_back(s.extra_mb);
  }
  for (int i = 0; i < rounds; ++i) {
    load_ms.push_back(measure([&] {
                        if (load_app_data().text.size() != doc.size()) std::puts("load failed");
                      }).ms);
    read_ms.push_back(measure([&] {
                        if (plain_read(folder / DATA_FILE_NAME).size() != doc.size()) std::puts("read failed");
                      }).ms);
  }

  std::vector<double> link_ms, copy_ms;
  for (int i = 0; i < rounds; ++i) {
    link_ms.push_back(measure([&] { (void)snapshot_file(folder / DATA_FILE_NAME, folder / "link.out"); }).ms);
    copy_ms.push_back(measure([&] { (void)copy_file_contents(folder / DATA_FILE_NAME, folder / "copy.out"); }).ms);
    fs::remove(folder / "copy.out");
  }

  std::vector<double> check_ms, dom_ms;
  for (int i = 0; i < rounds; ++i) {
    check_ms.push_back(measure([&] { (void)json_error(doc); }).ms);
    dom_ms.push_back(measure([&] {
                       simdjson::dom::parser parser;
                       simdjson::padded_string_view view(doc.data(), doc.size(), doc.capacity());
                       (void)parser.parse(view).error();
                     }).ms);
  }

  double save_ratio = median_ratio(save_ms, base_ms);
  double direct_ratio = median_ratio(direct_ms, atomic_ms);
  double load_ratio = median(load_ms) / median(read_ms);
  double save_peak = *std::max_element(save_mb.begin(), save_mb.end());
  double router_peak = *std::max_element(router_mb.begin(), router_mb.end());
  std::printf("save_app_data (check + backup + prune + atomic write)  median %7.1f ms\n", median(save_ms));
  std::printf("temp file + fsync + rename + folder fsync, same bytes   median %7.1f ms\n", median(base_ms));
  std::printf("  of which: atomic write alone (write_file_atomic)     median %7.1f ms\n", median(atomic_ms));
  std::printf("  the same with O_DIRECT in 1 MiB steps (alternative)  median %7.1f ms\n", median(direct_ms));
  std::printf(
      "  of which: JSON check, simdjson on-demand walk (used) %.1f ms; for comparison simdjson DOM with a fresh parser "
      "%.1f ms\n",
      median(check_ms), median(dom_ms));
  std::printf("  of which: backup of the previous file by hard link %.2f ms (a real copy: %.1f ms)\n", median(link_ms),
              median(copy_ms));
  std::printf("SAVE RATIO save / durable write %.2f (target <= 1.5): %s, median of %d rounds' ratios\n", save_ratio,
              save_ratio <= 1.5 ? "yes" : "NO", save_rounds);
  std::printf(
      "WRITE RATIO O_DIRECT / plain %.2f, median of %d rounds' ratios: %s\n", direct_ratio, save_rounds,
      direct_ratio >= 1 ? "the store's plain write is the faster" : "O_DIRECT FASTER: the store should take it");
  std::printf(
      "save peak extra memory: %.1f MB = %.2f x document; through command_router "
      "(arguments decoded): %.1f MB = %.2f x document, %.1f ms (target <= 3 x)\n",
      save_peak, save_peak / doc_mb, router_peak, router_peak / doc_mb, median(router_ms));
  std::printf("load_app_data                                          median %7.1f ms\n", median(load_ms));
  std::printf("plain read of the data file                            median %7.1f ms\n", median(read_ms));
  std::printf("LOAD RATIO %.2f\n", load_ratio);

  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
