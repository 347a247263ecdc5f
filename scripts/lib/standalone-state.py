#!/usr/bin/env python3
"""Prints the plug-in state the standalone application saved in its settings
file, as the XML the instrument wrote: `standalone-state.py SETTINGS-FILE`.

The wrapper keeps the state as "filterState": JUCE's own base-64 text of the
binary block, which frames the XML with an 8-byte header."""
import sys
import xml.etree.ElementTree as ET

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(text):
    size_text, _, digits = text.partition(".")
    size = int(size_text)
    bits = 0
    for i, ch in enumerate(digits):
        bits |= ALPHABET.index(ch) << (6 * i)
    return (bits & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def main():
    settings = ET.parse(sys.argv[1]).getroot()
    for value in settings.iter("VALUE"):
        if value.get("name") == "filterState":
            blob = juce_base64(value.get("val"))
            sys.stdout.write(blob[8:].rstrip(b"\0").decode("utf-8"))
            return 0
    print("standalone-state: no saved state in " + sys.argv[1], file=sys.stderr)
    return 1


sys.exit(main())
