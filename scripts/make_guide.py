#!/usr/bin/env python3
"""The users' guide and the README's verdict table, from one source each.

  make_guide.py guide DOCS_DIR OUT.html VERSION
                                           docs/guide.html with its pictures
                                           inlined, the verdict table and the
                                           programs' version put in
  make_guide.py readme README.md [--check] the README's verdict table from
                                           docs/verdicts.md (--check: only say
                                           whether it is up to date)
  make_guide.py advice OUT.inc [--check]   the report's "what to do" table
                                           (analysis/VerdictAdvice.inc) from
                                           docs/verdicts.md, the same way
  make_guide.py shipped VERSION FILE...    fails when a file the zip carries
                                           names what the zip does not (the
                                           sources' scripts, tests, README or
                                           simulated driver), or the guide
                                           lacks the version

The verdict table lives in docs/verdicts.md alone: the README holds a copy
between two markers, the guide an HTML rendering and the report its last
column, so they never disagree.
"""
import base64
import html
import os
import re
import sys

BEGIN = "<!-- verdicts: from docs/verdicts.md by scripts/make_guide.py; edit that file -->"
END = "<!-- end of verdicts -->"


def inline(text):
    """The Markdown the verdict table uses: **strong** and `code`."""
    out = html.escape(text, quote=False)
    out = re.sub(r"\*\*(.+?)\*\*", r"<strong>\1</strong>", out)
    return re.sub(r"`(.+?)`", r"<code>\1</code>", out)


def markdown_to_html(source):
    blocks, paragraph, rows = [], [], []

    def flush():
        if paragraph:
            blocks.append("<p>" + inline(" ".join(paragraph)) + "</p>")
            paragraph.clear()
        if rows:
            head, body = rows[0], rows[2:]
            lines = ["<table>", "<tr>" + "".join(f"<th>{inline(c)}</th>" for c in head) + "</tr>"]
            lines += ["<tr>" + "".join(f"<td>{inline(c)}</td>" for c in r) + "</tr>" for r in body]
            lines.append("</table>")
            blocks.append("\n".join(lines))
            rows.clear()

    for line in source.splitlines():
        stripped = line.strip()
        if stripped.startswith("|"):
            if paragraph:
                flush()
            rows.append([cell.strip() for cell in stripped.strip("|").split("|")])
        elif not stripped:
            flush()
        else:
            if rows:
                flush()
            paragraph.append(stripped)
    flush()
    return "\n".join(blocks)


def picture(docs, name):
    path = os.path.join(docs, name)
    with open(path, "rb") as f:
        data = base64.b64encode(f.read()).decode("ascii")
    return "data:image/png;base64," + data


def make_guide(docs, out, version):
    with open(os.path.join(docs, "guide.html"), encoding="utf-8") as f:
        page = f.read()
    with open(os.path.join(docs, "verdicts.md"), encoding="utf-8") as f:
        verdicts = f.read()
    if "<!-- verdicts -->" not in page:
        sys.exit("make_guide: guide.html has no <!-- verdicts --> marker")
    page = page.replace("<!-- verdicts -->", markdown_to_html(verdicts))
    if "<!-- version -->" not in page:
        sys.exit("make_guide: guide.html has no <!-- version --> marker")
    page = page.replace("<!-- version -->", html.escape(version))
    page = re.sub(r'src="([\w.-]+\.png)"', lambda m: 'src="' + picture(docs, m.group(1)) + '"', page)
    # Nothing on the page may be fetched: a link or picture left pointing
    # elsewhere is a mistake in the source.
    leftover = re.findall(r'(?:src|href)="(?!data:|#)([^"]*)"', page)
    if leftover:
        sys.exit("make_guide: the page would fetch " + ", ".join(leftover))
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)


def readme_table(readme_text, verdicts):
    start, end = readme_text.find(BEGIN), readme_text.find(END)
    if start < 0 or end < start:
        sys.exit("make_guide: the README lacks the verdict markers")
    body = "\n" + verdicts.strip("\n") + "\n"
    return readme_text[: start + len(BEGIN)] + body + readme_text[end:]


def plain(text):
    """A cell as the report shows it: no Markdown marks."""
    return re.sub(r"\*\*(.+?)\*\*|`(.+?)`", lambda m: m.group(1) or m.group(2), text)


def advice_table(verdicts):
    rows = [line.strip().strip("|").split("|") for line in verdicts.splitlines()
            if line.strip().startswith("|")][2:]
    if not rows:
        sys.exit("make_guide: docs/verdicts.md has no table")

    def c_string(text):
        return '"' + plain(text.strip()).replace("\\", "\\\\").replace('"', '\\"') + '"'

    lines = ["// From docs/verdicts.md by scripts/make_guide.py advice: edit that file.",
             "// Each row: the figure as the table names it, what \"look\" means and what to do."]
    lines += ["{" + c_string(r[0]) + ", " + c_string(r[-1]) + "}," for r in rows]
    return "\n".join(lines) + "\n"


def check_or_write(path, wanted, check, what):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        text = None
    if check:
        if wanted != text:
            print(f"{path} differs from docs/verdicts.md: run scripts/make_guide.py {what}")
            return 1
        print(f"{path} is docs/verdicts.md's")
        return 0
    if wanted != text:
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(wanted)
    return 0


# What only the sources have: a shipped page naming one sends its reader
# looking for something the zip does not hold.
UNSHIPPED = re.compile(r"scripts/|tests/|README|simtab|SIMTAB|simulated driver|source code",
                       re.IGNORECASE)


def check_shipped(version, files):
    faults = []
    for path in files:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if path.endswith(".html"):
            # The pictures' data and the page's own comments are no reading.
            text = re.sub(r"data:image/[^\"]*|<!--.*?-->", "", text, flags=re.DOTALL)
            if "version " + version not in text:
                faults.append(f"{path}: does not say version {version}")
        for number, line in enumerate(text.splitlines(), 1):
            for found in UNSHIPPED.finditer(line):
                faults.append(f"{path}:{number}: names {found.group(0)!r}: {line.strip()[:100]}")
    for fault in faults:
        print(fault)
    if not faults:
        print("the shipped files name only what the zip holds")
    return 1 if faults else 0


def main(argv):
    if len(argv) in (3, 4) and argv[1] == "advice":
        out = argv[2]
        docs = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs")
        with open(os.path.join(docs, "verdicts.md"), encoding="utf-8") as f:
            wanted = advice_table(f.read())
        return check_or_write(out, wanted, len(argv) == 4 and argv[3] == "--check",
                              "advice " + out)
    if len(argv) == 5 and argv[1] == "guide":
        make_guide(argv[2], argv[3], argv[4])
        return 0
    if len(argv) >= 4 and argv[1] == "shipped":
        return check_shipped(argv[2], argv[3:])
    if len(argv) in (3, 4) and argv[1] == "readme":
        readme = argv[2]
        docs = os.path.join(os.path.dirname(os.path.abspath(readme)), "docs")
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(docs, "verdicts.md"), encoding="utf-8") as f:
            wanted = readme_table(text, f.read())
        if len(argv) == 4 and argv[3] == "--check":
            if wanted != text:
                print("README.md's verdict table differs from docs/verdicts.md: "
                      "run scripts/make_guide.py readme README.md")
                return 1
            print("README.md's verdict table is docs/verdicts.md's")
            return 0
        if wanted != text:
            with open(readme, "w", encoding="utf-8", newline="\n") as f:
                f.write(wanted)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
