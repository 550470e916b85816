"""Writes the parts a benchmark run measured into docs/benchmarks.md, each under its heading
with the date and the machine, and keeps the sections of the parts it did not run.

    python3 scripts/lib/bench_doc.py DOC TABLE "PART..." "MEASURED"

TABLE is what the run printed, its tables parted by blank lines; a table belongs to the part
whose title its first line starts with. Prints the parts it wrote."""
import re
import sys

# The part each table belongs to, by the start of its title line, in the order of the file.
TITLES = [("module", "module,"), ("element", "element into"), ("render", "vorbel render,"),
          ("size", "video size against"), ("load", "speed under load"), ("vlc", "VLC visualisation"),
          ("blend", "background blend"), ("dim", "background dim:"),
          ("publish", "video ready to publish"), ("catalogue", "catalogue:"),
          ("slurm", "Slurm array:"), ("mlt", "melt, 10 s"),
          ("web_frame", "web frame at"), ("web_export", "page export of the demo"),
          ("web_long", "page export of a")]
ORDER = [part for part, _ in TITLES]
HEADER = """# Benchmarks

Made by `scripts/bench` and `scripts/bench-web`: each run writes the parts it measured into this
file (for `scripts/bench` the parts of `BENCH_PARTS`, all by default; for `scripts/bench-web`
web_frame, web_export or web_long), each with its date and machine, and keeps the others; do not
edit it by hand. `bench/README.md` names the rows, and the other docs take their figures from
here. Render speed grows with the cores up to the number of encoders the memory budget allows,
so a machine with fewer cores renders proportionally slower; sizes and quality do not depend on
the cores.
"""


def main(doc_file, table_file, ran, measured):
    ran = ran.split()
    fresh = {}
    for block in open(table_file).read().split("\n\n"):
        lines = block.strip("\n").split("\n")
        for part, title in TITLES:
            # A part that did not run still prints its bare title: only rows count.
            if lines[0].startswith(title) and part in ran and len(lines) > 1:
                fresh[part] = "\n".join(lines)
                break
    sections = {}
    try:
        text = open(doc_file).read()
    except FileNotFoundError:
        text = ""
    for match in re.finditer(r"^## (\w+)\n(.*?)(?=^## |\Z)", text, re.S | re.M):
        sections[match.group(1)] = match.group(2).strip("\n")
    for part, table in fresh.items():
        sections[part] = f"Measured {measured}.\n\n```text\n{table}\n```"
    with open(doc_file, "w") as out:
        out.write(HEADER)
        for part in ORDER:
            if part in sections:
                out.write(f"\n## {part}\n\n{sections[part]}\n")
    print(" ".join(sorted(fresh, key=ORDER.index)))


if __name__ == "__main__":
    main(*sys.argv[1:5])
