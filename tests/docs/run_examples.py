#!/usr/bin/python3
"""Runs every example of README.md and docs/*.md as written, and checks the documents' links
and tables.

An example is a fenced code block right after a line `<!-- example: LANG -->` (LANG one of c,
python, perl, php, sh). Each runs against the fixture server through the data source
`corrimar_demo`, defined in a private odbc.ini for the unsanitised driver build
(CORRIMAR_PLAIN_DRIVER): C is compiled with the system compiler against unixODBC and run, the
others go to their interpreters. An example fails when it exits nonzero or prints nothing (a
PHP example also when it does not open with `<?php`: PHP would print its code as text). C is
compiled with -Wall -Werror.

Besides: every relative link must name an existing file and, with `#anchor`, a heading of it;
every run of table lines must open with a header row and its delimiter row.

Exits 77 (skipped) without the fixture server; a language whose interpreter or compiler is
missing is skipped alone, and the whole run reports skipped when any was and nothing failed.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
LANGUAGES = ("c", "python", "perl", "php", "sh")
MARK = re.compile(r"^<!-- example: (\w+) -->$")
FENCE = re.compile(r"^(```+|~~~+)")


def documents():
    return [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))


def examples(path):
    """(language, first line number, code) of each marked block of the document."""
    lines = path.read_text(encoding="utf-8").split("\n")
    found = []
    for i, line in enumerate(lines):
        m = MARK.match(line)
        if not m:
            continue
        if m.group(1) not in LANGUAGES:
            raise SystemExit(f"{path.name}:{i + 1}: unknown example language {m.group(1)!r}")
        fence = FENCE.match(lines[i + 1]) if i + 1 < len(lines) else None
        if not fence:
            raise SystemExit(f"{path.name}:{i + 1}: the example mark is not followed by a fence")
        end = next((j for j in range(i + 2, len(lines)) if lines[j].startswith(fence.group(1))), None)
        if end is None:
            raise SystemExit(f"{path.name}:{i + 2}: unterminated example")
        found.append((m.group(1), i + 2, "\n".join(lines[i + 2:end]) + "\n"))
    return found


def slug(heading):
    """The anchor a Markdown renderer (GitHub's rules) gives a heading."""
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    text = re.sub(r"```.*?```", "", path.read_text(encoding="utf-8"), flags=re.S)
    return {slug(m.group(1)) for m in re.finditer(r"^#+ (.+)$", text, flags=re.M)}


def check_links_and_tables(path):
    problems = []
    text = path.read_text(encoding="utf-8")
    prose = re.sub(r"```.*?```", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    for n, line in enumerate(prose.split("\n"), 1):
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            if re.match(r"^[a-z]+:", target):
                continue
            file_part, _, anchor = target.partition("#")
            dest = (path.parent / file_part).resolve() if file_part else path
            if not dest.exists():
                problems.append(f"{path.name}:{n}: link to a missing file: {target}")
            elif anchor and dest.suffix == ".md" and anchor not in anchors(dest):
                problems.append(f"{path.name}:{n}: link to a missing anchor: {target}")
    lines = prose.split("\n")
    for n, line in enumerate(lines):
        starts_table = line.startswith("|") and (n == 0 or not lines[n - 1].startswith("|"))
        if not starts_table:
            continue
        if n > 0 and lines[n - 1].strip():
            problems.append(f"{path.name}:{n + 1}: a table glued to the paragraph above it")
        if n + 1 >= len(lines) or not re.match(r"^\|(\s*:?-+:?\s*\|)+\s*$", lines[n + 1]):
            problems.append(f"{path.name}:{n + 1}: table rows without a header and delimiter row")
    return problems


def odbc_setup(work):
    """A private odbcinst.ini naming the plain driver and an odbc.ini defining corrimar_demo."""
    driver = os.environ["CORRIMAR_PLAIN_DRIVER"]
    setup = os.path.join(os.path.dirname(driver), "libcorrimarS.so")
    script = f'. "{ROOT}/scripts/lib/common.sh" && odbc_config_write "$1" "$2" "$3" corrimar_demo'
    subprocess.run(["bash", "-c", script, "odbc", str(work), driver, setup], check=True)
    env = dict(os.environ, ODBCSYSINI=str(work), ODBCINI=str(work / "odbc.ini"))
    env.pop("LD_PRELOAD", None)
    return env


def commands(language, source, work):
    """The commands that run one example, or None when the tool it needs is missing."""
    if language == "c":
        cc = shutil.which("cc")
        if not cc or not pathlib.Path("/usr/include/sql.h").exists():
            return None
        exe = work / (source.stem + ".bin")
        return [[cc, "-Wall", "-Werror", "-o", str(exe), str(source), "-lodbc"], [str(exe)]]
    if language == "python":
        probe = subprocess.run(["/usr/bin/python3", "-c", "import pyodbc"], capture_output=True)
        return [["/usr/bin/python3", str(source)]] if probe.returncode == 0 else None
    if language == "perl":
        probe = subprocess.run(["/usr/bin/perl", "-MDBD::ODBC", "-e", "1"], capture_output=True)
        return [["/usr/bin/perl", str(source)]] if probe.returncode == 0 else None
    if language == "php":
        php = shutil.which("php")
        if not php:
            return None
        modules = subprocess.run([php, "-m"], capture_output=True, text=True).stdout.lower().split()
        return [[php, str(source)]] if {"odbc", "pdo_odbc"} <= set(modules) else None
    return [["bash", "-euo", "pipefail", str(source)]]


def main():
    problems = []
    for doc in documents():
        problems += check_links_and_tables(doc)
    for p in problems:
        print("not ok - " + p)

    if not os.environ.get("CORRIMAR_TEST_PORT") or not os.environ.get("CORRIMAR_PLAIN_DRIVER"):
        print("no fixture server (run scripts/test)")
        return 1 if problems else 77

    suffix = {"c": ".c", "python": ".py", "perl": ".pl", "php": ".php", "sh": ".sh"}
    counts = dict.fromkeys(LANGUAGES, 0)
    failed = len(problems)
    skipped = set()
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        env = odbc_setup(work)
        for doc in documents():
            for index, (language, line, code) in enumerate(examples(doc)):
                counts[language] += 1
                label = f"{doc.relative_to(ROOT)}:{line} ({language})"
                source = work / f"{doc.stem}_{index}{suffix[language]}"
                source.write_text(code, encoding="utf-8")
                commands_to_run = commands(language, source, work)
                if commands_to_run is None:
                    skipped.add(language)
                    print(f"skip - {label}: no {language} client here")
                    continue
                output = ""
                ok = True
                for command in commands_to_run:
                    try:
                        run = subprocess.run(command, env=env, cwd=work, capture_output=True, text=True,
                                             timeout=120, stdin=subprocess.DEVNULL)
                    except subprocess.TimeoutExpired:
                        ok, output = False, "timed out after 120 s"
                        break
                    output = run.stdout + run.stderr
                    if run.returncode != 0:
                        ok = False
                        break
                ok = ok and run.stdout.strip() != ""
                if language == "php" and not code.startswith("<?php"):
                    ok, output = False, "PHP prints text outside <?php ... ?> as it stands: the example must open with <?php"
                print(("ok - " if ok else "not ok - ") + label)
                if not ok:
                    failed += 1
                    print("  " + (output.strip() or "(printed nothing)").replace("\n", "\n  "))
    for language, count in counts.items():
        if count == 0:
            failed += 1
            print(f"not ok - no {language} example found: is the mark `<!-- example: {language} -->` gone?")
    ran = sum(counts.values())
    print(f"{ran} examples in {len(documents())} documents: " + ", ".join(f"{k} {v}" for k, v in counts.items()))
    if failed:
        return 1
    return 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
