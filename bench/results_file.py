"""The benchmarks' results file (bench/RESULTS.md): each bench writes its own
section, found by its title line, and leaves every other section as it is."""

import os


def replace_section(path, title, lines):
    """Writes the section (its lines, the title first) into the results file:
    in the place of an older one of that title, else at the end."""
    text = open(path).read() if os.path.exists(path) else "# Benchmark results\n"
    rest = ""
    at = text.find("\n" + title + "\n")
    if at >= 0:
        end = text.find("\n## ", at + 1)
        rest = text[end:] if end >= 0 else ""
        text = text[:at]
    with open(path, "w") as f:
        f.write(text.rstrip("\n") + "\n\n" + "\n".join(lines).rstrip("\n") + "\n" + rest)
