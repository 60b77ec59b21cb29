#!/usr/bin/python3
"""Writes engine/fnc/string/testdata/oracle_cases.txt: calls of the string
and parse functions with the answers of Python's own libraries, for the
cases where they define the same thing:

- string::is::ipv4, ipv6, ip: ipaddress (strict dotted quads, RFC 4291 text;
  texts with a zone index are left out, Python accepts those);
- parse::url::*: urllib.parse over URLs built from plain parts (lower-case
  hosts, no characters that the URL Standard would encode), where it and the
  URL Standard agree;
- parse::email::user, host and string::is::email: email.utils.parseaddr over
  well-formed plain addresses (it reads no address literals);
- string::lowercase, uppercase: str.lower and str.upper (full case mappings,
  final sigma included) over characters of long-settled scripts;
- string::is::numeric: unicodedata categories Nd, Nl, No;
- string::replace with a text pattern: str.replace; string::len: len.

Run with /usr/bin/python3 from the repository root; with --check it writes
nothing and fails when the checked-in table differs from a fresh one.

One case per line, fields separated by a tab: FUNCTION ARG... WANT.
Arguments are raw texts; WANT is "s:" and the text of a string result, or
the MarqueeQL text of any other result (true, false, NONE, an integer).
"""
import email.utils
import ipaddress
import os
import random
import sys
import unicodedata
import urllib.parse

OUT = os.path.join("engine", "fnc", "string", "testdata", "oracle_cases.txt")
DEFAULT_PORTS = {"http": 80, "https": 443, "ws": 80, "wss": 443, "ftp": 21}


def s(text):
    return "s:" + text


def boolean(b):
    return "true" if b else "false"


def ip_cases(rng):
    texts = set()
    for _ in range(400):
        parts = [str(rng.choice([0, 1, 9, 10, 99, 100, 199, 255, 256, 300, rng.randrange(256)])) for _ in range(4)]
        if rng.random() < 0.2:
            i = rng.randrange(4)
            parts[i] = "0" + parts[i]
        if rng.random() < 0.1:
            parts = parts[: rng.randrange(1, 4)]
        if rng.random() < 0.05:
            parts.append("1")
        text = ".".join(parts)
        if rng.random() < 0.05:
            text += rng.choice([".", " ", "x"])
        texts.add(text)
    for _ in range(500):
        n = rng.randrange(1, 9)
        groups = [format(rng.choice([0, 0, 1, 0xFFFF, rng.randrange(0x10000)]), rng.choice(["x", "X", "04x"])) for _ in range(n)]
        if rng.random() < 0.15:
            groups[rng.randrange(n)] = "12345"
        if rng.random() < 0.1:
            groups[rng.randrange(n)] = "g1"
        text = ":".join(groups)
        if n < 8 or rng.random() < 0.2:
            cut = rng.randrange(n + 1)
            text = ":".join(groups[:cut]) + "::" + ":".join(groups[cut:])
        if rng.random() < 0.15:
            text += rng.choice([":1.2.3.4", ":256.1.1.1", "::1.2.3.4", ":", "::"])
        if rng.random() < 0.05:
            text = "[" + text + "]"
        texts.add(text)
    texts.update(["::", "::1", "fe80::1", "::ffff:1.2.3.4", ":::", "1::2::3", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::",
                  "::2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:1.2.3.4", "1.2.3.4::", ":1::", "1::2:"])
    rows = []
    for text in sorted(texts):
        def ok(cls):
            try:
                cls(text)
                return True
            except ValueError:
                return False
        if "%" in text:
            continue
        v4, v6 = ok(ipaddress.IPv4Address), ok(ipaddress.IPv6Address)
        rows.append(["string::is::ipv4", text, boolean(v4)])
        rows.append(["string::is::ipv6", text, boolean(v6)])
        rows.append(["string::is::ip", text, boolean(v4 or v6)])
    return rows


def url_cases(rng):
    rows = []
    words = ["a", "b", "docs", "x1", "index.html", "q-r", "z_z"]
    for _ in range(150):
        scheme = rng.choice(["http", "https", "ftp", "ws", "wss", "foo"])
        if rng.random() < 0.2:
            host = ".".join(str(rng.randrange(256)) for _ in range(4))
        else:
            host = ".".join(rng.choice(["example", "a", "b-c", "x9", "com", "org"]) for _ in range(rng.randrange(1, 4)))
        url = scheme + "://" + host
        if rng.random() < 0.4:
            url += ":" + str(rng.choice([21, 80, 443, 8080, 1, 65535]))
        if rng.random() < 0.7:
            url += "/" + "/".join(rng.choice(words) for _ in range(rng.randrange(0, 3)))
        has_query = rng.random() < 0.5
        if has_query:
            url += "?" + "&".join(rng.choice(words) + "=" + rng.choice(words) for _ in range(rng.randrange(0, 3)))
        has_fragment = rng.random() < 0.4
        if has_fragment:
            url += "#" + rng.choice(words + [""])
        p = urllib.parse.urlsplit(url)
        special = scheme in DEFAULT_PORTS
        port = p.port
        if port is None or port == DEFAULT_PORTS.get(scheme):
            port = DEFAULT_PORTS.get(scheme)
        path = p.path if p.path or not special else "/"
        is_ip = all(x.isdigit() for x in host.split("."))
        rows.append(["parse::url::scheme", url, s(p.scheme)])
        rows.append(["parse::url::host", url, s(p.hostname)])
        rows.append(["parse::url::domain", url, "NONE" if is_ip and special else s(p.hostname)])
        rows.append(["parse::url::port", url, "NONE" if port is None else str(port)])
        rows.append(["parse::url::path", url, s(path)])
        rows.append(["parse::url::query", url, s(p.query) if has_query else "NONE"])
        rows.append(["parse::url::fragment", url, s(p.fragment) if has_fragment else "NONE"])
        rows.append(["string::is::url", url, "true"])
    return rows


def email_cases(rng):
    rows = []
    for _ in range(120):
        local = ".".join("".join(rng.choice("abcxyz019_+-") for _ in range(rng.randrange(1, 6))) for _ in range(rng.randrange(1, 3)))
        if rng.random() < 0.2:
            host = "[" + ".".join(str(rng.randrange(256)) for _ in range(4)) + "]"
        else:
            host = ".".join(rng.choice(["example", "mail", "a1", "b-c"]) for _ in range(rng.randrange(1, 3))) + ".com"
        address = local + "@" + host
        name, parsed = email.utils.parseaddr(address)
        # parseaddr gives nothing for an address literal.
        if not parsed:
            continue
        user, _, domain = parsed.rpartition("@")
        rows.append(["string::is::email", address, "true"])
        rows.append(["parse::email::user", address, s(user)])
        rows.append(["parse::email::host", address, s(domain.strip("[]"))])
    return rows


def case_cases(rng):
    # Latin, Greek, Cyrillic and Armenian, whose mappings have long been settled.
    pool = [chr(c) for r in [(0x41, 0x7A), (0xC0, 0x24F), (0x370, 0x3FF), (0x400, 0x52F), (0x531, 0x587)]
            for c in range(r[0], r[1] + 1) if unicodedata.category(chr(c)).startswith("L")]
    rows = []
    for c in pool:
        rows.append(["string::lowercase", c, s(c.lower())])
        rows.append(["string::uppercase", c, s(c.upper())])
    for _ in range(100):
        word = "".join(rng.choice(pool) for _ in range(rng.randrange(1, 8)))
        text = " ".join([word, "ΟΔΟΣ", word + "Σ"]) if rng.random() < 0.3 else word
        rows.append(["string::lowercase", text, s(text.lower())])
        rows.append(["string::uppercase", text, s(text.upper())])
        rows.append(["string::len", text, str(len(text))])
    return rows


def numeric_cases():
    rows = []
    for c in ["0", "9", "٤", "½", "Ⅻ", "²", "一", "a", "①", "߀", "𝟘", "፩"]:
        rows.append(["string::is::numeric", c, boolean(unicodedata.category(c) in ("Nd", "Nl", "No"))])
    return rows


def replace_cases(rng):
    rows = []
    for _ in range(150):
        text = "".join(rng.choice("abé-") for _ in range(rng.randrange(0, 9)))
        pattern = "".join(rng.choice("abé") for _ in range(rng.randrange(0, 3)))
        with_ = "".join(rng.choice("xyé") for _ in range(rng.randrange(0, 4)))
        rows.append(["string::replace", text, pattern, with_, s(text.replace(pattern, with_))])
    return rows


def table():
    rng = random.Random(29)
    rows = ip_cases(rng) + url_cases(rng) + email_cases(rng) + case_cases(rng) + numeric_cases() + replace_cases(rng)
    for r in rows:
        assert all("\t" not in f and "\n" not in f for f in r), r
    return "".join("\t".join(r) + "\n" for r in rows)


def main():
    text = table()
    if "--check" in sys.argv:
        with open(OUT, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(OUT + " differs from what Python gives: run tools/strings/oracle.py")
        return
    with open(OUT, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
