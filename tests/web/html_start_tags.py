#!/usr/bin/env python3
"""Reads a JSON list of HTML texts from standard input and prints, for each,
the start tags that Python's html.parser finds in it, as JSON:
[[[tag, [[name, value], ...]], ...], ...].
Names come lower-cased from html.parser; an attribute without a value has
an empty value."""
import html.parser
import json
import sys


class StartTags(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []

    def handle_starttag(self, tag, attrs):
        self.tags.append([tag, [[name, value or ""] for name, value in attrs]])

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)


def start_tags(page):
    parser = StartTags()
    parser.feed(page)
    parser.close()
    return parser.tags


json.dump([start_tags(page) for page in json.load(sys.stdin)], sys.stdout)
