// The file helpers of the viewer's unit tests, by the names they use.
#ifndef KORVADEX_TESTS_VIEWER_HARNESS_H_
#define KORVADEX_TESTS_VIEWER_HARNESS_H_

#include "test_files.h"

namespace harness {

using test_files::make_temp_dir;
using test_files::read_file;
using test_files::remove_tree;
using test_files::write_file;

}  // namespace harness

#endif  // KORVADEX_TESTS_VIEWER_HARNESS_H_
