"""The names at file scope that the batched (unity) build lets one file of a batch see in another.

The build compiles each target's sources in batches (CMake's unity build: a generated file that
includes them in turn), so a file's names of internal linkage (anonymous namespaces, `static`)
and its using-directives at namespace scope reach the files after it in its batch. A function
of another signature compiles beside its namesake, and a call may then take the other file's
overload; a using-directive changes what the later files' names mean. The batches are read from
the generated files of a scratch configuration of the tree, as the build forms them.
"""
import os
import re
import shutil
import subprocess
import tempfile

TOKEN = re.compile(
    r"""(?P<raw>R"(?P<delim>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delim)")"""
    r"""|(?P<str>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")"""
    r"""|(?P<chr>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')"""
    r"""|(?P<comment>//[^\n]*|/\*(?:.|\n)*?\*/)"""
    r"""|(?P<pre>^[ \t]*\#(?:\\\n|[^\n])*)"""
    r"""|(?P<num>\.?\d(?:[\w.]|'(?=\w)|[eEpP][+-])*)"""
    r"""|(?P<id>[A-Za-z_]\w*)"""
    r"""|(?P<op>::|\S)""",
    re.MULTILINE,
)
KEYWORDS = {
    "alignas", "auto", "bool", "char", "class", "const", "constexpr", "decltype", "double", "enum",
    "extern", "float", "inline", "int", "long", "noexcept", "operator", "short", "signed", "static",
    "struct", "template", "thread_local", "typename", "union", "unsigned", "void", "volatile",
}
CLASS_KEYS = {"class", "struct", "union", "enum"}
BRACES = {"{": "}", "(": ")", "[": "]"}


def tokens(text):
    """(text, line) of every token, comments, literals and preprocessor lines left out (a literal
    stands as '""')."""
    out = []
    line, pos = 1, 0
    for match in TOKEN.finditer(text):
        line += text.count("\n", pos, match.start())
        pos = match.start()
        kind = match.lastgroup if match.lastgroup != "delim" else "raw"
        if kind in ("raw", "str", "chr"):
            out.append(('""', line))
        elif kind in ("id", "num", "op"):
            out.append((match.group(0), line))
    return out


def skip_group(toks, i):
    """The index after the bracketed group that opens at toks[i]."""
    depth = 0
    while i < len(toks):
        t = toks[i][0]
        if t in BRACES:
            depth += 1
        elif t in ("}", ")", "]"):
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def skip_template(decl):
    """The declaration without its leading template parameter lists and attributes."""
    while decl:
        if decl[0][0] == "template" and len(decl) > 1 and decl[1][0] == "<":
            depth, i = 0, 1
            while i < len(decl):
                if decl[i][0] == "<":
                    depth += 1
                elif decl[i][0] == ">":
                    depth -= 1
                    if depth == 0:
                        break
                i += 1
            decl = decl[i + 1:]
        elif decl[0][0] == "[" and len(decl) > 1 and decl[1][0] == "[":
            i = 0
            while i < len(decl) and not (decl[i][0] == "]" and i + 1 < len(decl) and decl[i + 1][0] == "]"):
                i += 1
            decl = decl[i + 2:]
        else:
            return decl
    return decl


def declared_name(decl, body):
    """(name, line, is_static) of what a declaration at namespace scope defines, or None: a
    function with a body, a variable or a type with a body. decl holds the tokens up to the body
    or the semicolon; body says whether a body (braces) follows."""
    decl = skip_template(decl)
    if not decl:
        return None
    words = [t for t, _ in decl]
    if words[0] in ("using", "typedef", "static_assert", "friend", "namespace"):
        # An alias declared again names the same type, and one of another type stops the compile.
        return None
    static = "static" in words
    key = next((k for k, w in enumerate(words) if w in CLASS_KEYS), None)
    if key is not None and "(" not in words[:key]:
        if not body:
            return None  # a declaration of the type only
        rest = [t for t in decl[key + 1:] if t[0] not in ("class", "struct")]
        rest = skip_template(rest)
        if rest and re.match(r"[A-Za-z_]\w*$", rest[0][0]) and rest[0][0] not in KEYWORDS:
            return rest[0][0], rest[0][1], static
        return None
    if "extern" in words:
        return None
    # A function (the name before its parameters) or a variable (before its initializer).
    stop = len(words)
    for k, w in enumerate(words):
        if w in ("(", "=", "[", "{", ":"):
            stop = k
            break
    if stop < len(words) and words[stop] == "(" and not body:
        return None  # a function's declaration, or a variable initialized in parentheses
    if stop == 0 or "operator" in words[:stop]:
        return None
    name, line = decl[stop - 1]
    if not re.match(r"[A-Za-z_]\w*$", name) or name in KEYWORDS:
        return None
    if stop >= 2 and words[stop - 2] == "::":
        return None  # a member or a name of another namespace, defined here
    if stop == 1 or re.match(r"[A-Z][A-Z0-9_]+$", name):
        return None  # a macro's use (TEST(...) { ... }) rather than a definition
    return name, line, static


def file_scope(text):
    """What a source holds at namespace scope that its batch sees: a list of
    ("name", namespace, name, line) for names of internal linkage, ("using", namespace, target,
    line) for using-directives and ("open", namespace, "", line) for each namespace it opens.
    namespace is the named namespaces around it, "::" joined (anonymous ones add nothing)."""
    toks = tokens(text)
    found = []
    stack = []  # (kind, name): "ns" named or anonymous (None), "extern"
    decl = []
    i = 0

    def here():
        return "::".join(n for k, n in stack if k == "ns" and n)

    def anonymous():
        return any(k == "ns" and n is None for k, n in stack)

    def record(entry):
        if not entry:
            return
        name, line, static = entry
        if static or anonymous():
            found.append(("name", here(), name, line))

    while i < len(toks):
        t, line = toks[i]
        if t == "}":
            if stack:
                stack.pop()
            decl = []
            i += 1
            continue
        if t == ";":
            words = [w for w, _ in decl]
            if words[:2] == ["using", "namespace"]:
                found.append(("using", here(), "".join(words[2:]), decl[0][1]))
            else:
                record(declared_name(decl, False))
            decl = []
            i += 1
            continue
        if t in ("(", "["):
            end = skip_group(toks, i)
            decl.extend(toks[i:end])
            i = end
            continue
        if t != "{":
            decl.append(toks[i])
            i += 1
            continue
        words = [w for w, _ in decl]
        # A namespace (a macro's use without a semicolon may come before it).
        opened = max((k for k, w in enumerate(words) if w == "namespace"), default=-1)
        if opened >= 0 and all(re.match(r"[A-Za-z_]\w*$|::$", w) for w in words[opened + 1:]):
            names = [w for w in words[opened + 1:] if w not in ("inline", "::")]
            # one closing brace ends a nested name (a::b) as a whole
            stack.append(("ns", "::".join(names) if names else None))
            found.append(("open", here(), "", line))
            decl = []
            i += 1
            continue
        if words == ["extern", '""']:
            stack.append(("extern", None))
            decl = []
            i += 1
            continue
        if not words:
            i = skip_group(toks, i)
            continue
        # A constructor's member initializers: a brace after a member's name is its value.
        colon = words.index(":") if ")" in words and ":" in words else -1
        if colon > 0 and words[colon - 1] == ")" and words[-1] not in (")", "}") and words[-1] != "const":
            end = skip_group(toks, i)
            decl.extend(toks[i:end])
            i = end
            continue
        key = next((k for k, w in enumerate(words) if w in CLASS_KEYS), None)
        is_function = "(" in words and "=" not in words and (key is None or "(" in words[:key])
        record(declared_name(decl, True))
        i = skip_group(toks, i)
        decl = []
        if not is_function:
            # a type or a variable: what follows its braces up to the semicolon is part of it
            while i < len(toks) and toks[i][0] != ";":
                i = skip_group(toks, i) if toks[i][0] in BRACES else i + 1
            i += 1
    return found


def batches(root):
    """Every batch of every target, as lists of sources relative to root, from a scratch
    configuration of the tree with every optional target (benchmarks, fuzz targets) in it."""
    scratch = tempfile.mkdtemp(prefix="orva-unity-")
    try:
        args = ["cmake", "-S", root, "-B", scratch, "-DORVA_BENCH=ON", "-DORVA_UNITY=ON"]
        if shutil.which("ninja"):
            args += ["-G", "Ninja"]
        if shutil.which("clang++") and shutil.which("clang"):
            args += ["-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++"]
        made = subprocess.run(args, capture_output=True, text=True)
        if made.returncode != 0:
            raise RuntimeError("the scratch configuration failed:\n" + made.stdout + made.stderr)
        found = []
        include = re.compile(r'^#include "(.+)"$', re.MULTILINE)
        for folder, _, names in os.walk(scratch):
            if os.path.basename(folder) != "Unity":
                continue
            for name in sorted(names):
                if not re.match(r"unity_\d+_(cxx|c)\.(cxx|c)$", name):
                    continue
                with open(os.path.join(folder, name), encoding="utf-8") as text:
                    # generated sources (in the scratch tree) are left out
                    files = [os.path.relpath(f, root) for f in include.findall(text.read())
                             if not f.startswith(scratch)]
                target = os.path.relpath(os.path.dirname(folder), scratch)
                found.append((f"{target}/{name}", files))
        return sorted(found)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def reaches(namespace, opened):
    """Whether a using-directive in namespace takes effect in a file that opens those namespaces:
    one at global scope (or in an anonymous namespace there) always does. Only the sources' own
    namespaces count, not those of a header that a later file of the batch includes first."""
    return not namespace or any(o == namespace or o.startswith(namespace + "::") for o in opened)


def faults(root):
    """One line per name that two files of a batch hold and per using-directive at namespace
    scope that another file of its batch sees."""
    out = []
    cache = {}
    told = set()  # a file of several targets is named once for each of its directives
    for batch, files in batches(root):
        for f in files:
            if f not in cache:
                with open(os.path.join(root, f), encoding="utf-8", errors="replace") as text:
                    cache[f] = file_scope(text.read())
        owners = {}  # (namespace, name) -> first file and line
        for f in files:
            opened = {n for g in files if g != f for kind, n, _, _ in cache[g] if kind == "open"}
            names = set()
            for kind, namespace, name, line in cache[f]:
                if kind == "using":
                    if len(files) > 1 and reaches(namespace, opened) and (f, line) not in told:
                        told.add((f, line))
                        where = f"namespace {namespace}" if namespace else "file scope"
                        out.append(f"{f}:{line}: using namespace {name} at {where} reaches the other files "
                                   f"of its batch ({batch})")
                    continue
                if kind != "name" or (namespace, name) in names:
                    continue
                names.add((namespace, name))
                key = (namespace, name)
                if key in owners:
                    other, other_line = owners[key]
                    full = f"{namespace}::{name}" if namespace else name
                    out.append(f"{f}:{line}: {full} is also a file-scope name of {other}:{other_line}, "
                               f"in the same batch ({batch})")
                else:
                    owners[key] = (f, line)
    return out
