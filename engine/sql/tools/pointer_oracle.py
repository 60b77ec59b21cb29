"""JSON Pointer (RFC 6901) cases for the patch-path test.

Prints, per case, three lines of hex-encoded UTF-8: a JSON document, the
pointer of one place in it, and the JSON of the value found there, escaped
and resolved by this script as the RFC describes."""
import json
import random
import sys

KEYS = ["a", "~", "/", "~0", "~1", "~01", "a/b", "m~n", ".", "a.b", "", "0", "7", "01", "-", "-1", "+2", " ", "\u00e9"]


def gen(r, depth):
    k = r.randrange(3) if depth > 0 else 2
    if k == 0:
        return {r.choice(KEYS): gen(r, depth - 1) for _ in range(r.randrange(1, 4))}
    if k == 1:
        return [gen(r, depth - 1) for _ in range(r.randrange(1, 4))]
    return r.choice([1, "x", None, True, 2.5])


def escape(token):
    return token.replace("~", "~0").replace("/", "~1")


def resolve(doc, pointer):
    if pointer == "":
        return doc
    for raw in pointer.split("/")[1:]:
        token = raw.replace("~1", "/").replace("~0", "~")
        doc = doc[int(token)] if isinstance(doc, list) else doc[token]
    return doc


def main():
    r = random.Random(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        doc = gen(r, 4)
        pointer, at = "", doc
        while isinstance(at, (dict, list)) and at and r.randrange(4):
            if isinstance(at, dict):
                key = r.choice(sorted(at))
                pointer += "/" + escape(key)
                at = at[key]
            else:
                i = r.randrange(len(at))
                pointer += "/" + str(i)
                at = at[i]
        found = resolve(doc, pointer)
        for text in (json.dumps(doc), pointer, json.dumps(found)):
            print(text.encode().hex())


main()
