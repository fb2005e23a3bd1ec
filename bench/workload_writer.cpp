// The other process of the benchmark: makes the changes, as fast as one process can.
//   workload_writer churn FOLDER N SPREAD   N files over SPREAD subfolders: create, then modify, then remove
//   workload_writer churn-range FOLDER FIRST END SPREAD   the same for files FIRST to END-1 only: one
//                                            of several writers that share the N files and folders
//   workload_writer tree FOLDER FOLDERS N    FOLDERS folders (tops of 99 subfolders), N files spread over them
//   workload_writer create FOLDER N          N files in FOLDER (made first)
//   workload_writer race FOLDER N            mkdir -p FOLDER/x/y/z, then at once N files in each of x, y and z
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void writeFile(const std::string &path, int flags) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  if (write(fd, "x", 1) != 1) std::perror(path.c_str());
  close(fd);
}

std::vector<std::string> fileNames(const std::string &folder, long first, long end, long spread) {
  std::vector<std::string> names;
  for (long i = 0; i < spread; ++i) std::filesystem::create_directories(folder + "/s" + std::to_string(i));
  for (long i = first; i < end; ++i) names.push_back(folder + "/s" + std::to_string(i % spread) + "/f" + std::to_string(i));
  return names;
}

void churn(const std::string &folder, long first, long end, long spread) {
  const std::vector<std::string> names = fileNames(folder, first, end, spread);
  for (const std::string &name : names) writeFile(name, O_CREAT | O_TRUNC);
  for (const std::string &name : names) writeFile(name, O_APPEND);
  for (const std::string &name : names) unlink(name.c_str());
}

void race(const std::string &folder, long count) {
  const std::string levels[] = {folder + "/x", folder + "/x/y", folder + "/x/y/z"};
  std::filesystem::create_directories(levels[2]);
  for (const std::string &level : levels)
    for (long i = 0; i < count; ++i) writeFile(level + "/r" + std::to_string(i), O_CREAT | O_TRUNC);
}

std::string twoDigits(long n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); }

void tree(const std::string &folder, long folders, long count) {
  std::vector<std::string> all;
  for (long t = 0; t < std::max(1L, folders / 100); ++t) {
    const std::string top = folder + "/t" + std::to_string(t);
    all.push_back(top);
    for (long d = 0; d < 99; ++d) all.push_back(top + "/d" + twoDigits(d));
  }
  for (const std::string &path : all) std::filesystem::create_directories(path);
  for (long i = 0; i < count; ++i) writeFile(all[i % all.size()] + "/m" + std::to_string(i), O_CREAT | O_TRUNC);
}

}  // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "churn") churn(a[1], 0, std::stol(a[2]), std::stol(a[3]));
  else if (a.size() == 5 && a[0] == "churn-range") churn(a[1], std::stol(a[2]), std::stol(a[3]), std::stol(a[4]));
  else if (a.size() == 3 && a[0] == "create") {
    for (const std::string &name : fileNames(a[1], 0, std::stol(a[2]), 1)) writeFile(name, O_CREAT | O_TRUNC);
  } else if (a.size() == 3 && a[0] == "race") race(a[1], std::stol(a[2]));
  else if (a.size() == 4 && a[0] == "tree") tree(a[1], std::stol(a[2]), std::stol(a[3]));
  else {
    std::fprintf(stderr, "usage: see the comment at the top of workload_writer.cpp\n");
    return 2;
  }
  return 0;
}
