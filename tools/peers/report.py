"""report.py DIR: the table and the plot of a bench-peers run in DIR.

Reads DIR/checks (each tool's answer and peak memory) and DIR/hyperfine.json
(its times), prints the table, and writes it to DIR/results.md beside
DIR/peers.svg, a plot of time against records on log scales, one line a
tool.
"""
import json
import math
import os
import platform
import sys


def machine():
    model = platform.processor() or "unknown processor"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%d cores of an %s processor, Linux %s" % (os.cpu_count() or 0, model,
                                                       platform.release())


def read_checks(path):
    checks = {}
    order = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            name, size, status, why, rss = line.rstrip("\n").split("\t")
            if name not in order:
                order.append(name)
            checks[(name, int(size))] = (status, why, int(rss) if rss else None)
    return order, checks


def read_times(path):
    with open(path, encoding="utf-8") as data:
        results = json.load(data)["results"]
    times = {}
    for result in results:
        name, size = result["command"].rsplit(" @ ", 1)
        times[(name, int(size))] = result
    return times


def table(order, sizes, checks, times):
    reference = order[0]
    head = "| Tool | " + " | ".join(
        "%s records: median, x reference, peak RSS" % format(size, ",") for size in sizes)
    lines = [head + " |", "|---" * (len(sizes) + 1) + "|"]
    notes = []
    for name in order:
        cells = []
        for size in sizes:
            status, why, rss = checks[(name, size)]
            if status == "skipped":
                cells.append("skipped")
                note = "%s: skipped, %s" % (name, why)
                if note not in notes:
                    notes.append(note)
                continue
            median = times[(name, size)]["median"]
            base = times[(reference, size)]["median"]
            cell = "%.1f ms, %.2f, %.1f MiB" % (median * 1e3, median / base, rss / 1024)
            if status == "wrong":
                cell += " (wrong)"
                notes.append("%s at %s records: wrong answer, %s" % (name, format(size, ","), why))
            cells.append(cell)
        lines.append("| %s | %s |" % (name.replace("|", "\\|"), " | ".join(cells)))
    return lines, notes


def lead(order, sizes, checks, times, ours="trawl --list"):
    """How many times as fast as the fastest other reader trawl is, by size:
    of all of them, and of those that gave the right answer."""
    lines = []
    if ours not in order:
        return lines
    peers = order[order.index(ours) + 1:]
    for size in sizes:
        if checks[(ours, size)][0] == "skipped":
            continue
        mine = times[(ours, size)]["median"]
        timed = [(times[(name, size)]["median"], name) for name in peers
                 if checks[(name, size)][0] != "skipped"]
        right = [(t, name) for t, name in timed if checks[(name, size)][0] == "right"]
        parts = []
        for what, found in (("of all", timed), ("of those with the right answer", right)):
            if found:
                t, name = min(found)
                parts.append("%.0fx the speed of the fastest %s (%s)" % (t / mine, what, name))
        if parts:
            lines.append("- %s at %s records: %s" % (ours, format(size, ","), "; ".join(parts)))
    return lines


def plot(order, sizes, checks, times, path):
    width, height, left, right, top, bottom = 700, 420, 70, 230, 20, 50
    points = {}
    for name in order:
        line = [(size, times[(name, size)]["median"]) for size in sizes
                if checks[(name, size)][0] != "skipped"]
        if line:
            points[name] = line
    seconds = [t for line in points.values() for _, t in line]
    low = math.floor(math.log10(min(seconds)))
    high = math.ceil(math.log10(max(seconds)))
    if high == low:
        high += 1
    x_low, x_high = math.log10(min(sizes)) - 0.2, math.log10(max(sizes)) + 0.2

    def x(size):
        return left + (math.log10(size) - x_low) / (x_high - x_low) * (width - left - right)

    def y(t):
        return top + (high - math.log10(t)) / (high - low) * (height - top - bottom)

    colours = ["#000000", "#d62728", "#1f77b4", "#2ca02c", "#9467bd", "#8c564b", "#e377c2"]
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>']
    for power in range(low, high + 1):
        label = "%g ms" % (10 ** power * 1e3) if power >= -3 else "%g µs" % (10 ** power * 1e6)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>'
                   % (left, y(10 ** power), width - right, y(10 ** power)))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>'
                   % (left - 6, y(10 ** power) + 4, label))
    for size in sizes:
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>'
                   % (x(size), top, x(size), height - bottom))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>'
                   % (x(size), height - bottom + 18, format(size, ",")))
    out.append('<text x="%d" y="%d" text-anchor="middle">records (log scale)</text>'
               % ((left + width - right) // 2, height - 10))
    out.append('<text x="14" y="%d" transform="rotate(-90 14 %d)" text-anchor="middle">'
               'median time (log scale)</text>' % ((top + height - bottom) // 2,
                                                    (top + height - bottom) // 2))
    # A tool keeps its colour whether or not the tools before it ran.
    for k, (name, line) in enumerate(points.items()):
        colour = colours[order.index(name) % len(colours)]
        wrong = any(checks[(name, size)][0] == "wrong" for size, _ in line)
        dash = ' stroke-dasharray="5,4"' if wrong else ""
        out.append('<polyline fill="none" stroke="%s" stroke-width="2"%s points="%s"/>'
                   % (colour, dash, " ".join("%.1f,%.1f" % (x(s), y(t)) for s, t in line)))
        for s, t in line:
            out.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (x(s), y(t), colour))
        legend_y = top + 14 + 18 * k
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"%s/>'
                   % (width - right + 12, legend_y - 4, width - right + 32, legend_y - 4,
                      colour, dash))
        label = name + (" (wrong)" if wrong else "")
        out.append('<text x="%d" y="%d">%s</text>'
                   % (width - right + 38, legend_y,
                      label.replace("&", "&amp;").replace("<", "&lt;")))
    out.append("</svg>")
    with open(path, "w", encoding="utf-8") as svg:
        svg.write("\n".join(out) + "\n")


def main():
    folder = sys.argv[1]
    order, checks = read_checks(os.path.join(folder, "checks"))
    times = read_times(os.path.join(folder, "hyperfine.json"))
    sizes = sorted({size for _, size in checks})
    lines, notes = table(order, sizes, checks, times)
    text = ["Whole programs listing the live records keyed ALPHA and BETA, timed by hyperfine",
            "(medians), on %s:" % machine(), ""] + lines
    leads = lead(order, sizes, checks, times)
    if notes or leads:
        text += [""] + ["- " + note for note in notes] + leads
    text = "\n".join(text) + "\n"
    sys.stdout.write("\n" + text)
    with open(os.path.join(folder, "results.md"), "w", encoding="utf-8") as md:
        md.write(text)
    plot(order, sizes, checks, times, os.path.join(folder, "peers.svg"))
    print("\nWritten: %s, %s" % (os.path.join(folder, "results.md"),
                                  os.path.join(folder, "peers.svg")))


main()
