"""The names at namespace scope that the batched (unity) build lets one file of a batch see in another.

The build compiles each target's sources in batches (CMake's unity build: a generated file that
includes them in turn), so a file's names of internal linkage (an anonymous namespace, `static`,
a `const` or `constexpr` variable) meet the names of the other files of its batch: a function of
another signature compiles beside its namesake, and a call may then take the other file's
overload (also one that a header declares for a later file); and its using-directives and
using-declarations at namespace scope change what the later files' names mean. The batches and their compile commands are read from a scratch
configuration of the tree, as the build forms them, and each batch is parsed once by the compiler
(libclang, Debian's python3-clang-14), function bodies skipped, the batches side by side.
"""
import json
import multiprocessing
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


def _cindex():
    try:
        import clang.cindex as cindex
    except ImportError:
        # An interpreter of its own (a virtual environment, pyenv) leaves Debian's packages out.
        sys.path.append("/usr/lib/python3/dist-packages")
        try:
            import clang.cindex as cindex
        except ImportError as error:
            raise RuntimeError("unity_names needs libclang's Python bindings (python3-clang-14, "
                               "see scripts/packages.txt)") from error
    return cindex


UNITY = re.compile(r"(^|/)Unity/unity_\d+_(cxx|c)\.(cxx|c)$")
INCLUDE = re.compile(r'^#include "(.+)"$', re.MULTILINE)
MISSING = re.compile(r"'(.+)' file not found")
# Options of a compile command that take the next argument and mean nothing to a parse.
WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
NO_VALUE = {"-c", "-MD", "-MMD"}


def parse_args(entry):
    """The compile command of a compile_commands.json entry as arguments of a parse."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in WITH_VALUE:
            skip = True
        elif word not in NO_VALUE and word != entry["file"]:
            out.append(word)
    return out + ["-ferror-limit=0", "-w"]


def batches(root, scratch):
    """Every batch of every target as (name, unity file, [sources], parse arguments), the sources
    as absolute paths in the order of the batch, from a scratch configuration of the tree with
    every optional target (benchmarks, fuzz targets) in it."""
    args = ["cmake", "-S", root, "-B", scratch, "-DORVA_BENCH=ON", "-DORVA_UNITY=ON",
            "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"]
    if shutil.which("ninja"):
        args += ["-G", "Ninja"]
    if shutil.which("clang++") and shutil.which("clang"):
        args += ["-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++"]
    made = subprocess.run(args, capture_output=True, text=True)
    if made.returncode != 0:
        raise RuntimeError("the scratch configuration failed:\n" + made.stdout + made.stderr)
    with open(os.path.join(scratch, "compile_commands.json"), encoding="utf-8") as text:
        entries = json.load(text)
    found = []
    for entry in entries:
        unity = os.path.join(entry.get("directory", scratch), entry["file"])
        if not UNITY.search(unity):
            continue
        with open(unity, encoding="utf-8") as text:
            files = INCLUDE.findall(text.read())
        name = ("/" + os.path.relpath(unity, scratch)).replace("/CMakeFiles/", "/")
        name = name.replace(".dir/Unity/", "/").lstrip("/")
        found.append((name, unity, files, parse_args(entry)))
    return sorted(found)


def _inline(cursor, sources):
    start = cursor.extent.start
    if start.file is None:
        return False
    path = start.file.name
    if path not in sources:
        try:
            with open(path, "rb") as text:
                sources[path] = text.read()
        except OSError:
            sources[path] = b""
    return sources[path][start.offset:start.offset + 6] == b"inline"


def _namespace(cursor, kinds, sources):
    """The named namespaces around a declaration, outermost first, "::" joined (anonymous and
    inline ones add nothing: their names are found in the namespace around them), and whether an
    anonymous one is among them."""
    names, anonymous = [], False
    parent = cursor.semantic_parent
    while parent is not None and parent.kind != kinds.TRANSLATION_UNIT:
        if parent.kind == kinds.NAMESPACE:
            if not parent.spelling or parent.is_anonymous():
                anonymous = True
            elif not _inline(parent, sources):
                names.append(parent.spelling)
        elif parent.kind not in (kinds.LINKAGE_SPEC, kinds.UNEXPOSED_DECL):  # extern "C" { }
            return None, anonymous  # a member of a class or function
        parent = parent.semantic_parent
    return "::".join(reversed(names)), anonymous


def _words(tu, cursor):
    return [t.spelling for t in tu.get_tokens(extent=cursor.extent)]


def scan(unity, files, args, placeholders=None):
    """What each source of a batch declares at namespace scope, as the compiler reads the batch:
    {source: {"names": [...], "uses": [...], "opens": set()}}, where a name is
    (namespace, name, line, how) with how "" for external linkage or what makes it internal,
    a use is ("directive" | "declaration", namespace, what, line), and opens holds the named
    namespaces the source itself opens. A header or source the build generates (and a scratch
    tree lacks) is read as empty, from placeholders; any other fatal error is raised."""
    cindex = _cindex()
    kinds = cindex.CursorKind
    internal = {cindex.LinkageKind.INTERNAL, cindex.LinkageKind.UNIQUE_EXTERNAL}
    declared = {kinds.FUNCTION_DECL, kinds.FUNCTION_TEMPLATE, kinds.VAR_DECL, kinds.CLASS_DECL,
                kinds.STRUCT_DECL, kinds.UNION_DECL, kinds.ENUM_DECL, kinds.CLASS_TEMPLATE}
    record_kinds = {kinds.CLASS_DECL, kinds.STRUCT_DECL, kinds.UNION_DECL, kinds.CLASS_TEMPLATE}
    real = {os.path.realpath(f): f for f in files}
    scratch = os.path.dirname(placeholders or "/") + os.sep
    for f in files:
        if placeholders and f.startswith(scratch) and not os.path.exists(f):
            open(f, "a").close()  # a generated source of the scratch tree, not yet built
    index = cindex.Index.create()
    extra = ["-idirafter", placeholders] if placeholders else []
    options = cindex.TranslationUnit.PARSE_SKIP_FUNCTION_BODIES
    for _ in range(20):
        try:
            tu = index.parse(unity, args=args + extra, options=options)
        except cindex.TranslationUnitLoadError as error:
            raise RuntimeError(f"{unity}: the compiler could not read the batch") from error
        fatal = [d for d in tu.diagnostics if d.severity >= cindex.Diagnostic.Fatal]
        missing = [m.group(1) for m in (MISSING.search(d.spelling) for d in fatal) if m]
        # Only a header looked for by name, or a file of the scratch tree, is the build's to make.
        missing = [name for name in missing if not os.path.isabs(name) or name.startswith(scratch)]
        if not fatal or not placeholders or len(missing) < len(fatal):
            break
        for name in missing:
            path = name if os.path.isabs(name) else os.path.join(placeholders, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "a").close()
    if fatal:
        # The compiler stops reading at a fatal error: what follows would go unchecked.
        raise RuntimeError(f"{unity}: the compiler stopped reading the batch: {fatal[0]}")
    out = {f: {"names": [], "uses": [], "opens": set(), "meets": set()} for f in files}
    sources = {}

    def walk(cursor, lexical):
        for c in cursor.get_children():
            where = c.location.file
            own = real.get(os.path.realpath(where.name)) if where else None
            kind = c.kind
            if kind == kinds.NAMESPACE:
                if own is None:
                    continue  # a header's: nothing of a source is inside
                named = c.spelling and not c.is_anonymous() and not _inline(c, sources)
                inner = lexical + [c.spelling] if named else lexical
                out[own]["opens"].add("::".join(inner))
                walk(c, inner)
            elif own is None:
                continue
            elif kind in (kinds.LINKAGE_SPEC, kinds.UNEXPOSED_DECL):  # extern "C" { } among them
                walk(c, lexical)
            elif kind in (kinds.USING_DIRECTIVE, kinds.USING_DECLARATION):
                words = _words(tu, c)
                what = "".join(w for w in words if w not in ("using", "namespace", ";", "typename"))
                use = "directive" if kind == kinds.USING_DIRECTIVE else "declaration"
                out[own]["uses"].append((use, "::".join(lexical), what, c.location.line))
            elif kind in declared and c.spelling and not c.spelling.startswith("operator"):
                if kind in record_kinds and "<" in c.displayname:
                    continue  # a specialization: its arguments tell it apart
                namespace, anonymous = _namespace(c, kinds, sources)
                if namespace is None:
                    continue
                how = ""
                if c.linkage in internal:
                    how = ("in an anonymous namespace" if anonymous else
                           "static" if c.storage_class == cindex.StorageClass.STATIC else
                           "a const variable")
                out[own]["names"].append((namespace, c.spelling, c.location.line, how))
                if how and kind in (kinds.FUNCTION_DECL, kinds.FUNCTION_TEMPLATE):
                    functions.setdefault((namespace, c.spelling), set()).add(own)

    def headers(cursor, lexical):
        for c in cursor.get_children():
            where = c.location.file
            if where is None or os.path.realpath(where.name) in real:
                continue
            if c.kind == kinds.NAMESPACE:
                named = c.spelling and not c.is_anonymous() and not _inline(c, sources)
                inner = lexical + [c.spelling] if named else lexical
                if "::".join(inner) in around:
                    headers(c, inner)
            elif c.kind in (kinds.LINKAGE_SPEC, kinds.UNEXPOSED_DECL):
                headers(c, lexical)
            elif c.kind in (kinds.FUNCTION_DECL, kinds.FUNCTION_TEMPLATE) and c.linkage not in internal:
                for own in functions.get(("::".join(lexical), c.spelling), ()):
                    out[own]["meets"].add(("::".join(lexical), c.spelling, where.name, c.location.line))

    functions = {}  # (namespace, name) of an internal function -> the sources that hold one
    walk(tu.cursor, [])
    # A header's external functions of those names: in one batch a later file's call to one may
    # take the internal function in its place.
    around = {"::".join(ns.split("::")[:k]) for ns, _ in functions for k in range(ns.count("::") + 2)}
    if functions:
        headers(tu.cursor, [])
    return out


def _scan_batch(job):
    name, unity, files, args, placeholders = job
    return name, scan(unity, files, args, placeholders)


# Comments, string literals and preprocessor lines, left out where a source's names are looked for.
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|^[ \t]*#(?:\\\n|[^\n])*',
                     re.DOTALL | re.MULTILINE)
_texts = {}


def mentions(path, name):
    """Whether a source names name other than as a member or a qualified name."""
    if path not in _texts:
        with open(path, encoding="utf-8", errors="replace") as text:
            _texts[path] = COMMENT.sub(" ", text.read())
    return re.search(r"(?<![\w.:>])" + re.escape(name) + r"\b", _texts[path]) is not None


def _within(namespaces, opened):
    return any(o == n or o.startswith(n + "::") for n in namespaces for o in opened)


def _shared_names(batch, files, found, relative):
    first = {}  # (namespace, name) -> [(source, line, how)], the first declaration of each source
    for f in files:
        seen = set()
        for namespace, name, line, how in found[f]["names"]:
            if (namespace, name, how != "") not in seen:
                seen.add((namespace, name, how != ""))
                first.setdefault((namespace, name), []).append((f, line, how))
    for (namespace, name), held in sorted(first.items()):
        full = f"{namespace}::{name}" if namespace else name
        for f, line, how in held:
            if not how:
                continue
            for g, other, other_how in held:
                if g == f or (other_how and files.index(g) < files.index(f)):
                    continue  # two internal names are named once, at the earlier
                what = f"another {other_how} {full}" if other_how else f"the external {full}"
                yield (f, line, (full, g, other),
                       f"{full} ({how}) meets {what} of {relative(g)}:{other} in one batch ({batch}); "
                       "give one a name of its own or compile a file alone (cmake/unity_alone.cmake)")


def _header_meets(batch, files, found, relative):
    for i, f in enumerate(files):
        for namespace, name, header, header_line in sorted(found[f]["meets"]):
            later = [g for g in files[i + 1:] if mentions(g, name)]
            if not later:
                continue
            line, how = next((line, how) for ns, n, line, how in found[f]["names"]
                             if (ns, n) == (namespace, name) and how)
            full = f"{namespace}::{name}" if namespace else name
            yield (f, line, (full, header, header_line),
                   f"{full} ({how}) meets the external {full} of {relative(header)}:{header_line}, which "
                   f"{relative(later[0])} names later in its batch ({batch}); give it a name of its own "
                   "or compile a file alone (cmake/unity_alone.cmake)")


def _reaching_uses(batch, files, found, relative):
    for i, f in enumerate(files):
        for use, namespace, what, line in found[f]["uses"]:
            reached = [g for g in files[i + 1:] if not namespace or _within([namespace], found[g]["opens"])]
            if use == "declaration":
                # It changes only what a later file means by that name, unless that file brings
                # in the same itself or works inside the name's own namespace.
                home, _, name = what.rpartition("::")
                outer = namespace.split("::") if namespace else []
                homes = {"::".join(outer[:k] + [home.lstrip(":")]).strip(":")
                         for k in range(len(outer) + 1)} if home else set()
                reached = [g for g in reached if mentions(g, name)
                           and ("declaration", namespace, what) not in {u[:3] for u in found[g]["uses"]}
                           and not _within(homes, found[g]["opens"])]
            if not reached:
                continue
            where = f"namespace {namespace}" if namespace else "file scope"
            text = f"using namespace {what}" if use == "directive" else f"using {what}"
            more = f" and {len(reached) - 1} more" if len(reached) > 1 else ""
            yield (f, line, (what,),
                   f"{text} at {where} reaches {relative(reached[0])}{more}, later in its batch "
                   f"({batch}); move it into the functions or a namespace of the file's own, or "
                   "compile the file alone (cmake/unity_alone.cmake)")


def judge(batch, files, found, relative):
    """The faults of one batch: (source, line, key, text) for each name of internal linkage that
    another source of the batch declares too (of either linkage) in the same namespace, for each
    internal function whose name a header declares for an external function there and a later
    source of the batch names, and for
    each using-directive or using-declaration that a later source of the batch sees. found is
    what scan gave; relative names a source in the messages; key tells the fault apart from the
    same fault of another batch (a source of several targets)."""
    return [*_shared_names(batch, files, found, relative), *_header_meets(batch, files, found, relative),
            *_reaching_uses(batch, files, found, relative)]


def faults(root, jobs=None):
    """One line per name of internal linkage that two sources of a batch declare and per
    using-directive or using-declaration at namespace scope that a later source of its batch
    sees, for every batch of the tree."""
    scratch = tempfile.mkdtemp(prefix="orva-unity-")
    try:
        # Generated sources (in the scratch tree) are not named: nothing there is ours to mend.
        scratch_real = os.path.realpath(scratch)
        found = [(name, unity, files, args,
                  [f for f in files if not os.path.realpath(f).startswith(scratch_real + os.sep)])
                 for name, unity, files, args in batches(root, scratch)]
        # A batch of one source of ours shares nothing; the largest go first.
        found = sorted((b for b in found if len(b[4]) > 1), key=lambda b: -len(b[2]))
        placeholders = os.path.join(scratch, "placeholders")
        work = [(name, unity, files, args, placeholders) for name, unity, files, args, _ in found]
        jobs = jobs or len(os.sched_getaffinity(0))
        with multiprocessing.Pool(min(jobs, max(1, len(work)))) as pool:
            scanned = dict(pool.imap_unordered(_scan_batch, work))
        out, told = [], set()

        def relative(path):
            inside = os.path.realpath(path).startswith(os.path.realpath(root) + os.sep)
            return os.path.relpath(path, root) if inside else path

        for name, _, _, _, ours in sorted(found):
            for f, line, key, text in judge(name, ours, scanned[name], relative):
                if (f, line, key) not in told:  # a source of several targets is named once
                    told.add((f, line, key))
                    out.append(f"{os.path.relpath(f, root)}:{line}: {text}")
        return out
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
