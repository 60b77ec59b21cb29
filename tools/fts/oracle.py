#!/usr/bin/python3
"""Differential test of the analyzer's character classes and filters against
Python: the classes against unicodedata and str, the lowercase and uppercase
filters against str.lower and str.upper, the snowball filter against
snowballstemmer, the ascii filter against unidecode. Usage:
oracle.py <analyzer_driver>"""
import random
import struct
import subprocess
import sys
import unicodedata

import snowballstemmer
import unidecode

LANGUAGES = ["arabic", "danish", "dutch", "english", "french", "german", "greek", "hungarian", "italian",
             "norwegian", "portuguese", "romanian", "russian", "spanish", "swedish", "tamil", "turkish"]
LATIN = "abcdefghijklmnopqrstuvwxyz"
ALPHABETS = {
    "arabic": "ابتثجحخدذرزسشصضطظعغفقكلمنهويءآأؤإئةىًٌٍَُِّْ",
    "danish": LATIN + "æøå",
    "dutch": LATIN + "ëïéèöüáíóú",
    "english": LATIN + "'",
    "french": LATIN + "àâçéèêëîïôûùüÿœæ",
    "german": LATIN + "äöüß",
    "greek": "αβγδεζηθικλμνξοπρστυφχψωάέήίόύώϊϋΐΰς",
    "hungarian": LATIN + "áéíóöőúüű",
    "italian": LATIN + "àèéìíîòóùú",
    "norwegian": LATIN + "æøåéèêóòâô",
    "portuguese": LATIN + "áâãàçéêíóôõú",
    "romanian": LATIN + "ăâîșşțţ",
    "russian": "абвгдеёжзийклмнопрстуфхцчшщъыьэюя",
    "spanish": LATIN + "áéíóúüñ",
    "swedish": LATIN + "åäö",
    "tamil": "அஆஇஈஉஊஎஏஐஒஓஔகஙசஞடணதநபமயரலவழளறனஜஷஸஹாிீுூெேைொோௌ்",
    "turkish": LATIN + "çğıöşüâî",
}


def run(driver, requests):
    data = b"".join(op + struct.pack("<I", len(p)) + p for op, p in requests)
    out = subprocess.run([driver], input=data, capture_output=True, check=True).stdout
    answers, pos = [], 0
    while pos < len(out):
        status, n = out[pos:pos + 1], struct.unpack_from("<I", out, pos + 1)[0]
        answers.append((status, out[pos + 5:pos + 5 + n]))
        pos += 5 + n
    assert len(answers) == len(requests), "driver answered %d of %d" % (len(answers), len(requests))
    return answers


def assigned(cp):
    """Known to this Python's Unicode data (the driver's may be newer)."""
    return not 0xD800 <= cp <= 0xDFFF and unicodedata.category(chr(cp)) != "Cn"


class Report:
    def __init__(self):
        self.failures = 0

    def check(self, what, got, want):
        if got != want:
            self.failures += 1
            if self.failures <= 30:
                print("MISMATCH %s: got %r, want %r" % (what, got, want))


# Characters whose properties a later Unicode version changed, by the
# (Python's, the driver's) pair of versions: they are compared nowhere.
CHANGED = {
    # Unicode 15.0 made these modifier letters Other_Lowercase.
    ("14.0", "15.0"): {0x10FC, 0xA7F2, 0xA7F3, 0xA7F4, 0xAB69},
}


def check_properties(driver, report):
    (_, flags), (_, version) = run(driver, [(b"P", b""), (b"V", b"")])
    python_version = ".".join(unicodedata.unidata_version.split(".")[:2])
    changed = CHANGED.get((python_version, version.decode()), set())
    if python_version != version.decode() and not changed:
        print("note: Unicode %s here, %s in the driver" % (python_version, version.decode()))
    assert len(flags) == 0x110000
    for cp in range(0x110000):
        if not assigned(cp) or cp in changed:
            continue
        c, f = chr(cp), flags[cp]
        cat = unicodedata.category(c)
        what = "U+%04X %s" % (cp, cat)
        # Alphabetic is the letters, letter numbers and Other_Alphabetic,
        # which unicodedata does not have: marks and symbols are left out.
        if cat not in ("Mn", "Mc", "So"):
            report.check(what + " alphabetic", bool(f & 1), c.isalpha() or cat == "Nl")
        report.check(what + " numeric", bool(f & 2), cat in ("Nd", "Nl", "No"))
        report.check(what + " white space", bool(f & 4), cat in ("Zs", "Zl", "Zp") or cp in (9, 10, 11, 12, 13, 0x85))
        report.check(what + " lowercase", bool(f & 8), c.islower())
        report.check(what + " uppercase", bool(f & 16), c.isupper())


def filter_requests(name, texts):
    return [(b"F", name.encode() + b"\0" + t.encode("utf-8")) for t in texts]


def compare(driver, report, name, texts, expect):
    for text, (status, payload) in zip(texts, run(driver, filter_requests(name, texts))):
        got = payload.decode("utf-8") if status == b"+" else None if status == b"-" else "error " + payload.decode()
        report.check("%s %r" % (name, text), got, expect(text))


def nonempty(s):
    return s if s else None


def case_texts(rng):
    texts = [chr(cp) for cp in range(0x110000) if assigned(cp) and chr(cp).lower() + chr(cp).upper() != 2 * chr(cp)]
    cased = [t for t in texts if len(t) == 1]
    pool = cased + list("ΣσςΑΒ'’.· \u0301\u0345\u00ad") * 40
    for _ in range(3000):
        texts.append("".join(rng.choice(pool) for _ in range(rng.randint(1, 8))))
    return texts


def check_case(driver, report, rng):
    texts = case_texts(rng)
    compare(driver, report, "lowercase", texts, lambda t: nonempty(t.lower()))
    compare(driver, report, "uppercase", texts, lambda t: nonempty(t.upper()))


def words(rng, alphabet):
    out = []
    for _ in range(3000):
        w = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 14)))
        if rng.random() < 0.3:
            w = w.capitalize()
        out.append(w)
    return out


def check_snowball(driver, report, rng):
    for i, lang in enumerate(LANGUAGES):
        stemmer = snowballstemmer.stemmer(lang)
        texts = words(rng, ALPHABETS[lang])
        compare(driver, report, "snowball:%d" % i, texts, lambda t: nonempty(stemmer.stemWord(t.lower())))


def transliteration(c):
    try:
        return unidecode.unidecode(c, errors="strict")
    except unidecode.UnidecodeError:
        return "[?]"


def ascii_filter(text):
    """The ascii filter's rule over unidecode's table."""
    if all(ord(c) <= 0x7E for c in text):
        return text
    first = next(i for i, c in enumerate(text) if ord(c) >= 0x7F)
    parts = [transliteration(c) for c in text[first:]]
    for i, p in enumerate(parts):
        if len(p) >= 2 and p.endswith(" ") and (i + 1 == len(parts) or parts[i + 1].startswith(" ")):
            parts[i] = p[:-1]
    return nonempty(text[:first] + "".join(parts))


def check_ascii(driver, report, rng):
    anything = [cp for cp in range(0x80, 0x110000) if not 0xD800 <= cp <= 0xDFFF]
    pools = [
        "abc XYZ 09~\x7f",
        "àéîõüçßæøłđħ",
        "北京東京漢字한국어",
        "ΑΒΓαβγАБВабв",
        "😀👍🏽❤️\u200d\u0301\u00a0 ",
        "".join(chr(rng.choice(anything)) for _ in range(400)),
    ]
    texts = [chr(cp) for cp in range(0x80, 0x30000) if not 0xD800 <= cp <= 0xDFFF]
    for _ in range(4000):
        pool = "".join(rng.sample(pools, rng.randint(1, 3)))
        texts.append("".join(rng.choice(pool) for _ in range(rng.randint(1, 10))))
    compare(driver, report, "ascii", texts, ascii_filter)


def main():
    driver = sys.argv[1]
    rng = random.Random(20241216)
    report = Report()
    check_properties(driver, report)
    check_case(driver, report, rng)
    check_snowball(driver, report, rng)
    check_ascii(driver, report, rng)
    if report.failures:
        sys.exit("%d mismatches" % report.failures)
    print("all agree")


if __name__ == "__main__":
    main()
