/*
 * Covers the file layer that opens files and maps byte ranges of them. Opening sets close-on-exec
 * and reports failures through the callback, except that a missing file is only flagged when the
 * caller passes a flag to receive it. Mapping rounds a range out to whole pages, points data at
 * the first requested byte, and refuses ranges past the file's end. Failing system calls are
 * reported under the call's name.
 */
#include "backtrace/file-view.h"

#include "support/fixture.h"
#include "support/run.h"
#include "bt-errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

class BtFileView : public program_test {};

TEST_F(BtFileView, AViewMapsWholePagesAroundTheRange)
{
  // The page arithmetic below assumes 4096-byte pages.
  ASSERT_EQ(getpagesize(), 4096);
  std::string content(9000, '\0');
  // Bytes vary with position, so a view at the wrong offset shows up.
  for (size_t i = 0; i < content.size(); i++)
    content[i] = char(i * 7 + i / 251);
  std::string path = work_path("data");
  write_file(path, content);

  bt_error_log log;
  int fd = bt_open_file(path.c_str(), record_bt_error, &log, nullptr);
  ASSERT_GE(fd, 0);
  bt_view view;
  ASSERT_EQ(bt_map_view(nullptr, fd, 5000, 10, record_bt_error, &log, &view), 1);
  // 5000 rounds down to 4096, so data sits 904 bytes in, and bytes 5000–5009 fit in that one page.
  EXPECT_EQ(view.map_len, 4096u);
  EXPECT_EQ(static_cast<const char *>(view.data) - static_cast<char *>(view.map_base), 904);
  EXPECT_EQ(std::string(static_cast<const char *>(view.data), 10), content.substr(5000, 10));
  // The mapping starts at file offset 4,096.
  EXPECT_EQ(std::string(static_cast<char *>(view.map_base), 16), content.substr(4096, 16));
  bt_unmap_view(nullptr, &view, record_bt_error, &log);

  // A range across a page boundary takes both pages.
  ASSERT_EQ(bt_map_view(nullptr, fd, 4090, 10, record_bt_error, &log, &view), 1);
  // 4090–4099 spans the pages at 0 and 4096.
  EXPECT_EQ(view.map_len, 8192u);
  EXPECT_EQ(std::string(static_cast<const char *>(view.data), 10), content.substr(4090, 10));
  bt_unmap_view(nullptr, &view, record_bt_error, &log);

  EXPECT_EQ(bt_close_file(fd, record_bt_error, &log), 1);
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(BtFileView, OpenedFilesAreClosedOnExec)
{
  std::string path = work_path("f");
  write_file(path, "x");
  // Preset to nonzero to show that a successful open clears it.
  int missing = 7;
  int fd = bt_open_file(path.c_str(), nullptr, nullptr, &missing);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  close(fd);
}

TEST_F(BtFileView, AMissingFileIsReportedUnlessTheCallerAsksWhetherItExists)
{
  std::string path = work_path("absent");
  bt_error_log log;
  int missing = 0;
  // With the flag pointer given, absence sets it to 1 and reports nothing.
  EXPECT_EQ(bt_open_file(path.c_str(), record_bt_error, &log, &missing), -1);
  EXPECT_EQ(missing, 1);
  EXPECT_TRUE(log.reports.empty());

  EXPECT_EQ(bt_open_file(path.c_str(), record_bt_error, &log, nullptr), -1);
  // Without it, the path is reported with ENOENT.
  EXPECT_EQ(log.reports, (std::vector<bt_error_record>{{path, ENOENT}}));
}

TEST_F(BtFileView, OtherOpenFailuresAreReportedEvenWhenAsked)
{
  // A path through a regular file fails with ENOTDIR, which is no absence.
  std::string file = work_path("plain");
  write_file(file, "x");
  std::string path = file + "/below";
  bt_error_log log;
  int missing = 5;
  EXPECT_EQ(bt_open_file(path.c_str(), record_bt_error, &log, &missing), -1);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(log.reports, (std::vector<bt_error_record>{{path, ENOTDIR}}));
}

TEST_F(BtFileView, SystemFailuresAreReportedByTheCallsName)
{
  bt_error_log log;
  // A closed descriptor makes both close and mmap fail with EBADF.
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(bt_close_file(fd, record_bt_error, &log), 0);

  bt_view view;
  EXPECT_EQ(bt_map_view(nullptr, fd, 0, 10, record_bt_error, &log, &view), 0);

  char page[2];
  bt_view bad = {page, page + 1, 4096};  // not a page start
  bt_unmap_view(nullptr, &bad, record_bt_error, &log);

  EXPECT_EQ(log.reports,
            (std::vector<bt_error_record>{{"close", EBADF}, {"mmap", EBADF}, {"munmap", EINVAL}}));
}

TEST_F(BtFileView, ARangeNoMappingCanHoldFailsAsMmap)
{
  std::string path = work_path("small");
  write_file(path, "abc");
  bt_error_log log;
  int fd = bt_open_file(path.c_str(), record_bt_error, &log, nullptr);
  ASSERT_GE(fd, 0);
  bt_view view;
  // Neither range fits a mapping; both are reported as "mmap".
  EXPECT_EQ(bt_map_view(nullptr, fd, 100, UINT64_MAX - 50, record_bt_error, &log, &view), 0);
  EXPECT_EQ(bt_map_view(nullptr, fd, UINT64_MAX - 5, 3, record_bt_error, &log, &view), 0);
  ASSERT_EQ(log.reports.size(), 2u);
  EXPECT_EQ(log.reports[0].message, "mmap");
  EXPECT_EQ(log.reports[1].message, "mmap");
  close(fd);
}

TEST_F(BtFileView, ARangePastTheEndOfTheFileIsReportedNotMapped)
{
  // Pages wholly past a file's end fault when read, so a range a damaged
  // file claims never gets that far.
  std::string path = work_path("short");
  write_file(path, std::string(5000, 'x'));
  struct Case {
    uint64_t offset, size;
    bool ok;
  };
  // For 5000 bytes, a range may end exactly at the end, even with size 0; 4096 + 905 ends one byte
  // past it.
  const Case cases[] = {
      {0, 5000, true},  {4999, 1, true},  {5000, 0, true},         {0, 5001, false},
      {4096, 905, false}, {5001, 0, false}, {4096, UINT64_MAX / 2, false},
  };
  int fd = bt_open_file(path.c_str(), nullptr, nullptr, nullptr);
  ASSERT_GE(fd, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
    bt_error_log log;
    bt_view view;
    ASSERT_EQ(bt_map_view(nullptr, fd, c.offset, c.size, record_bt_error, &log, &view), c.ok);
    if (c.ok) {
      EXPECT_TRUE(log.reports.empty());
      bt_unmap_view(nullptr, &view, record_bt_error, &log);
    } else {
      EXPECT_EQ(log.reports, (std::vector<bt_error_record>{{"out of range for file", 0}}));
    }
  }
  close(fd);
}

}  // namespace
