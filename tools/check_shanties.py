#!/usr/bin/env python3
"""Sanity check of .shanty files beyond what the loader refuses: every line
filled to its length, notes inside a singable range, parts taking turns,
a breath between two lines of one singer.
Prints one summary line per song; exits 1 on any problem."""
import math
import re
import sys
from pathlib import Path

LOW, HIGH = 55, 77  # G3 .. F5: what the guide voice and the analyzer like
BREATH = 0.2  # seconds of rest between two lines of one singer
SEMI = {'A': 9, 'B': 11, 'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7}


def pitch(text):
    if text[0].isdigit():
        return float(text)
    m = re.fullmatch(r'([A-Ga-g])(#|b)?([+-]?\d+)', text)
    if not m:
        raise ValueError('bad pitch ' + text)
    s = SEMI[m.group(1).upper()] + {'#': 1, 'b': -1, None: 0}[m.group(2)]
    return s + 12 * int(m.group(3)) + 12


def syllables(text):
    out, cur = [], ''
    for c in text:
        if c in ' \t':
            if cur:
                out.append(cur)
            cur = ''
        elif c in '-=':
            out.append(cur + c)
            cur = ''
        else:
            cur += c
    if cur:
        out.append(cur)
    return out


def check(path):
    problems, lines, tempo, title = [], [], 100.0, ''
    for n, raw in enumerate(path.read_text().split('\n'), 1):
        raw = re.sub(r'(^|\s)#.*', '', raw).strip()
        if not raw:
            continue
        key, _, value = raw.partition(':')
        key, value = key.strip().lower(), value.strip()
        if key == 'tempo':
            tempo = float(value)
        elif key == 'title':
            title = value
        elif key in ('solo', 'chorus', 'all'):
            beats, lyrics, notes = [f.strip() for f in value.split('|')]
            beats = float(beats)
            syl = syllables(lyrics)
            total, count, first, last = 0.0, 0, None, 0.0
            for tok in notes.split():
                p, _, length = tok.partition(':')
                total += float(length)
                if p in ('r', 'R'):
                    continue
                count += 1
                if first is None:
                    first = total - float(length)
                last = total
                m = pitch(p)
                if not LOW <= m <= HIGH:
                    problems.append(f'line {n}: {tok} outside {LOW}..{HIGH}')
            if count != len(syl):
                problems.append(f'line {n}: {len(syl)} syllables, {count} notes')
            if not math.isclose(total, beats, abs_tol=1e-3):
                problems.append(f'line {n}: notes fill {total} of {beats} beats')
            lines.append((n, key, beats, first or 0.0, last))
    for j, (n, part, beats, _, last) in enumerate(lines):
        nxt = lines[(j + 1) % len(lines)]
        if len(lines) > 1 and part != 'all' and nxt[1] == part:
            problems.append(f'line {n} and line {nxt[0]} are both {part}')
        # A singer who goes on into the next line needs a breath: the
        # analyzer holds a lost voice for 0.14 s, so a shorter rest reads as
        # a slurred attack and a late release.
        if 'all' in (part, nxt[1]) or part == nxt[1]:
            rest = (beats - last + nxt[3]) * 60 / tempo
            if rest < BREATH - 1e-6:
                problems.append(f'line {n} runs into line {nxt[0]} with a rest of {rest:.2f} s '
                                f'(at least {BREATH} s)')
    loop = sum(line[2] for line in lines)
    print(f'{path.name}: "{title}" {len(lines)} lines, {loop:g} beats, '
          f'{loop * 60 / tempo:.0f} s a loop at {tempo:g} bpm')
    return problems


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else
                  Path(__file__).resolve().parent.parent / 'data' / 'shanties')
    bad = False
    for path in sorted(folder.glob('*.shanty')):
        for p in check(path):
            print(f'  {path.name}: {p}')
            bad = True
    sys.exit(1 if bad else 0)


if __name__ == '__main__':
    main()
