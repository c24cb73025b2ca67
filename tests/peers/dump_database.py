#!/usr/bin/env python3
"""Prints every element and attribute of an XML file as Python's xml.etree reads it.

One line an element: "E <path>"; one line an attribute: "A <path> <name> <hex of the UTF-8 value>",
where <path> is the chain of tags with each element's index among its parent's
children, e.g. ROOT/SERVICES.6/R.0. Comments and processing instructions are
listed as "C <path>" and "P <path>" lines. Exits 1 when the file does not parse.
"""
import sys
import xml.etree.ElementTree as ET


def walk(element, path):
    tag = element.tag
    if tag is ET.Comment:
        print("C", path)
        return
    if tag is ET.ProcessingInstruction:
        print("P", path)
        return
    print("E", path)
    for name, value in element.attrib.items():
        print("A", path, name, value.encode("utf-8").hex())
    for index, child in enumerate(element):
        child_tag = child.tag if isinstance(child.tag, str) else "#"
        walk(child, f"{path}/{child_tag}.{index}")


def main():
    try:
        parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True, insert_pis=True))
        root = ET.parse(sys.argv[1], parser=parser).getroot()
    except ET.ParseError as error:
        print(error, file=sys.stderr)
        sys.exit(1)
    walk(root, root.tag)


if __name__ == "__main__":
    main()
