#!/usr/bin/env python3
"""The batched build's name check on planted batches: each row a batch of small sources and the
faults the check must name in it, as (source, line, words the message holds), and no others."""
import os
import shutil
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import unity_names  # noqa: E402

# Each source ends in a marker comment on the line the fault is named at, "// <-".
ROWS = {
    "a function template before the names hides nothing": (
        {"a.cpp": """
            template <class T>
            T twice(T v) { return v + v; }
            namespace {
            int scale(int v) { return twice(v); }  // <-
            }
            """,
         "b.cpp": """
            namespace {
            double scale(double v) { return v / 2; }
            }
            """},
        [("a.cpp", "scale (in an anonymous namespace) meets another in an anonymous namespace scale "
                   "of b.cpp:2")]),
    "a function returning struct tm before the names hides nothing": (
        {"a.cpp": """
            #include <ctime>
            namespace dates {
            struct tm Local(std::time_t t) { struct tm out{}; localtime_r(&t, &out); return out; }
            static int digits(int v) { return v % 100; }  // <-
            }
            """,
         "b.cpp": """
            namespace dates {
            static long digits(long v) { return v; }
            }
            """},
        [("a.cpp", "dates::digits (static) meets another static dates::digits of b.cpp:2")]),
    "a const or constexpr variable at namespace scope is internal": (
        {"a.cpp": """
            namespace limits {
            const int kLimit = 4;  // <-
            }
            """,
         "b.cpp": """
            namespace limits {
            namespace {
            constexpr int kLimit = 8;
            }
            }
            """},
        [("a.cpp", "limits::kLimit (a const variable) meets another in an anonymous namespace "
                   "limits::kLimit")]),
    "an internal name meets another file's external overload": (
        # Built apart, b's call takes its own pick(long); in one batch, a's pick(int).
        {"a.cpp": """
            static int pick(int) { return 1; }  // <-
            int first() { return pick(2); }
            """,
         "b.cpp": """
            int pick(long) { return 2; }
            int second() { return pick(7); }
            """},
        [("a.cpp", "pick (static) meets the external pick of b.cpp:1")]),
    "an external definition out of its namespace meets an internal name there": (
        {"a.cpp": """
            namespace tools {
            int run(long);
            }
            int tools::run(long v) { return static_cast<int>(v); }
            """,
         "b.cpp": """
            namespace tools {
            namespace {
            int run(int v) { return v; }  // <-
            }
            }
            """},
        [("b.cpp", "tools::run (in an anonymous namespace) meets the external tools::run of a.cpp:2")]),
    "an inline namespace or a linkage block adds nothing to the namespace": (
        {"a.cpp": """
            namespace lib {
            inline namespace v1 {
            static int level() { return 1; }  // <-
            }
            }
            extern "C" {
            static int probe(void) { return 0; }  // <-
            }
            """,
         "b.cpp": """
            namespace lib {
            int level(int v);
            }
            int probe(int v);
            """},
        [("a.cpp", "lib::level (static) meets the external lib::level of b.cpp:2"),
         ("a.cpp", "probe (static) meets the external probe of b.cpp:4")]),
    "an internal function meets a header's external one that a later file calls": (
        # b.cpp alone calls lib.h's pick(long); in one batch, a's pick(int).
        {"lib.h": """
            int pick(long v);
            """,
         "a.cpp": """
            static int pick(int) { return 1; }  // <-
            """,
         "b.cpp": """
            #include "lib.h"
            int second() { return pick(7); }
            """},
        [("a.cpp", "pick (static) meets the external pick of lib.h:1, which b.cpp names later")]),
    "a header's function of an internal function's name meets nothing no later file names": (
        {"lib.h": """
            int pick(long v);
            """,
         "a.cpp": """
            #include "lib.h"
            int first() { return pick(7); }
            """,
         "b.cpp": """
            static int pick(int) { return 1; }
            """,
         "c.cpp": """
            int other() { return 2; }
            """},
        []),
    "names of two namespaces, of a class, or both external meet nothing": (
        {"a.cpp": """
            namespace one {
            namespace {
            int size() { return 1; }
            }
            }
            struct Box { static int size() { return 2; } };
            int total(int v) { return v; }
            """,
         "b.cpp": """
            namespace two {
            namespace {
            int size() { return 3; }
            }
            }
            int total(long v) { return static_cast<int>(v); }
            """},
        []),
    "a using-directive reaches the later files": (
        {"a.cpp": """
            namespace lib { int value(); }
            using namespace lib;  // <-
            """,
         "b.cpp": """
            int other() { return 1; }
            """},
        [("a.cpp", "using namespace lib at file scope reaches b.cpp, later")]),
    "a using-directive in the batch's last file reaches nothing": (
        {"a.cpp": """
            int other() { return 1; }
            """,
         "b.cpp": """
            namespace lib { int value(); }
            using namespace lib;
            """},
        []),
    "a using-directive in a namespace no later file opens reaches nothing": (
        {"a.cpp": """
            namespace lib { int value(); }
            namespace mine {
            using namespace lib;
            }
            """,
         "b.cpp": """
            namespace theirs { int other() { return 1; } }
            """},
        []),
    "a using-directive in a namespace a later file opens reaches it": (
        {"a.cpp": """
            namespace lib { int value(); }
            namespace shared {
            using namespace lib;  // <-
            }
            """,
         "b.cpp": """
            int helper();
            namespace shared::inner { int other() { return helper(); } }
            """},
        [("a.cpp", "using namespace lib at namespace shared reaches b.cpp")]),
    "a using-declaration reaches a later file that names the name": (
        {"a.cpp": """
            namespace lib { int count(int v); }
            using lib::count;  // <-
            """,
         "b.cpp": """
            static int count(long v) { return static_cast<int>(v); }
            int total() { return count(3); }
            """},
        [("a.cpp", "using lib::count at file scope reaches b.cpp")]),
    "a using-declaration meets nothing where a later file brings in the same, works in its "
    "namespace or names it only qualified": (
        {"a.cpp": """
            namespace lib { int count(int v); }
            using lib::count;
            """,
         "b.cpp": """
            namespace lib { int count(int v); }
            using lib::count;
            int total() { return count(3); }
            """,
         "c.cpp": """
            namespace lib { int twice(int v) { return 2 * count(v); } }
            """,
         "d.cpp": """
            // count is named only in a comment, a literal and as a qualified name here
            namespace lib { int count(int v); }
            const char* kName = "count";
            int once() { return lib::count(1); }
            """},
        []),
}


def plant(folder, sources):
    """The sources written out (the marker lines noted) and the batch that includes them (the
    headers among them left to the sources to include)."""
    paths, marks = [], {}
    for name, text in sources.items():
        text = textwrap.dedent(text).lstrip("\n")
        for number, line in enumerate(text.splitlines(), 1):
            if line.rstrip().endswith("// <-"):
                marks.setdefault(name, []).append(number)
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        if not name.endswith(".h"):
            paths.append(path)
    unity = os.path.join(folder, "unity_0_cxx.cxx")
    with open(unity, "w", encoding="utf-8") as out:
        out.write("".join(f'#include "{p}"\n' for p in paths))
    return unity, paths, marks


class PlantedBatches(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="unity-names-test-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def test_each_planted_kind_is_named_and_nothing_else(self):
        for row, (sources, expected) in ROWS.items():
            with self.subTest(row):
                folder = tempfile.mkdtemp(dir=self.folder)
                unity, paths, marks = plant(folder, sources)
                found = unity_names.scan(unity, paths, ["-std=c++17", "-ferror-limit=0", "-w", "-I", folder])
                named = unity_names.judge("planted", paths, found, os.path.basename)
                got = sorted((os.path.basename(f), line, text) for f, line, _, text in named)
                self.assertEqual(len(got), len(expected), got)
                # expected lists the faults in the order of the sources and of their marked lines
                marked = [(name, line) for name in sorted(marks) for line in marks[name]]
                self.assertEqual(len(marked), len(expected), marked)
                for (name, line, text), place, (want_name, words) in zip(got, marked, expected):
                    self.assertEqual((name, line), place, text)
                    self.assertEqual(name, want_name, text)
                    self.assertIn(words, text)
                    self.assertIn("(planted)", text)

    def test_a_batch_the_compiler_cannot_read_whole_is_an_error(self):
        unity, paths, _ = plant(self.folder, {"a.cpp": '#include "/nowhere/gone.h"\n', "b.cpp": "int b;\n"})
        with self.assertRaisesRegex(RuntimeError, "stopped reading the batch.*gone.h"):
            unity_names.scan(unity, paths, ["-std=c++17"], os.path.join(self.folder, "placeholders"))

    def test_the_batches_are_the_builds_and_a_missing_generated_header_hides_nothing(self):
        # Batches of two, a file compiled alone, and a header the build would generate.
        sources = {
            "a.cpp": "namespace {\nint scale(int v) { return v; }\n}\n",
            "b.cpp": '#include "ui_Form.h"\nnamespace {\nlong scale(long v) { return v; }\n}\n',
            "c.cpp": "namespace {\nint scale(int v) { return v; }\n}\n",
            "d.cpp": "using namespace std;\n",
        }
        for name, text in sources.items():
            with open(os.path.join(self.folder, name), "w", encoding="utf-8") as out:
                out.write(text)
        with open(os.path.join(self.folder, "CMakeLists.txt"), "w", encoding="utf-8") as out:
            out.write("cmake_minimum_required(VERSION 3.16)\nproject(planted CXX)\n"
                      "set(CMAKE_UNITY_BUILD ON)\nset(CMAKE_UNITY_BUILD_BATCH_SIZE 2)\n"
                      "add_library(planted STATIC a.cpp b.cpp c.cpp d.cpp)\n"
                      "set_source_files_properties(c.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)\n")
        scratch = tempfile.mkdtemp(dir=self.folder)
        found = [(name, [os.path.basename(f) for f in files])
                 for name, _, files, _ in unity_names.batches(self.folder, scratch)]
        self.assertEqual(found, [("planted/unity_0_cxx.cxx", ["a.cpp", "b.cpp"]),
                                 ("planted/unity_1_cxx.cxx", ["d.cpp"])])
        named = unity_names.faults(self.folder, jobs=2)
        self.assertEqual(len(named), 1, named)
        self.assertTrue(named[0].startswith("a.cpp:2: scale (in an anonymous namespace) meets another "
                                            "in an anonymous namespace scale of b.cpp:3"), named[0])


if __name__ == "__main__":
    unittest.main()
