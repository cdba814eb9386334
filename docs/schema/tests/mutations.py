"""Documents made by mutating the examples, and what the schemas leave to the engine.

Every member of every object of an example (the first and the last element of each
array) is dropped, renamed, given a sibling no reader reads, and given values of the
wrong type, out of range and in every form its kind of value may be written in. The
same change of the same member of the same kind of object is made once, in the first
example that has the member.
"""
import copy
import json
import re
from dataclasses import dataclass


@dataclass
class Case:
    what: str
    kind: str  # "job" or "config"
    document: object
    # An object member (a section, "edging", "defaultUnits") given as null or as a value of
    # another type: the readers of the job and of the configuration pass such a member over
    # (the schemas refuse it, as the pages say).
    object_given_otherwise: bool = False


class Rule:
    """One thing the schemas leave to the engine, as docs/schemas.md lists it: the
    example the page gives (example_text), a document that shows it, and the words by
    which the engine refuses or warns of it."""

    def __init__(self, what, example_text, kind, example, fragments, pattern=None, whole_run=False):
        self.what = what
        self.example_text = example_text
        self.kind = kind
        self.example = example
        self.fragments = fragments
        self.pattern = re.compile(pattern) if pattern else None
        self.whole_run = whole_run

    def explains(self, document, said):
        text = " | ".join(said)
        if self.pattern and self.pattern.search(text):
            return True
        return any(fragment in text for fragment in self.fragments)


def _job(**parts):
    """A small job with parts replaced (each a list of elements) or merged (a dict)."""
    job = {
        "defaultUnits": {"length": "mm", "angle": "deg"},
        "devices": [{"id": 1, "materialKind": "2d"}],
        "veneers": [{"id": 1, "thickness": 1}],
        "materials": [{"id": 1, "kind": "2d", "thickness": 18, "deviceId": 1, "kerf": 4}],
        "stock": [{"id": 1, "materialId": 1, "length": 2800, "width": 2070, "quantity": 5}],
        "pieces": [{"id": 1, "materialId": 1, "length": 720, "width": 560, "quantity": 4}],
    }
    for name, value in parts.items():
        if isinstance(value, dict):
            job[name] = [dict(job[name][0], **value)]
        else:
            job[name] = value
    return job


def _bars(piece=None, device=None, material=None, stock=None):
    job = {
        "defaultUnits": {"length": "mm", "angle": "deg"},
        "devices": [dict({"id": 1, "materialKind": "1d", "slants": {"supported": True}}, **(device or {}))],
        "materials": [dict({"id": 1, "kind": "1d", "width": 60, "thickness": 40, "deviceId": 1, "kerf": 3,
                            "reuseWaste": {"minShorterLength": 60}}, **(material or {}))],
        "stock": [dict({"id": 1, "materialId": 1, "length": 6000, "quantity": 4}, **(stock or {}))],
        "pieces": [dict({"id": 1, "materialId": 1, "length": 1200, "quantity": 3}, **(piece or {}))],
    }
    return job


def _config(**profile):
    base = {"name": "Quick", "active": True, "algorithms": {"fast": True},
            "limits": {"maxCombinations": {"enabled": True, "limit": 2000}, "maxTime": {"enabled": True, "limit": 10}}}
    base.update(profile)
    return {"version": 2, "profiles": [base]}


# What docs/schemas.md lists as left to the engine, each with its example.
LEFT_TO_ENGINE = [
    Rule("an id that names nothing", '"materialId": 7', "job",
         _job(pieces={"materialId": 7}),
         ["names no loaded material", "names no loaded device", "Band not found", "names no loaded band"]),
    Rule("an id given twice within a kind", '"pieces": [{"id": 1, ...}, {"id": 1, ...}]', "job",
         _job(pieces=[_job()["pieces"][0], dict(_job()["pieces"][0])]),
         ["Duplicates not allowed"]),
    Rule("a length of zero where one is needed", '"width": 0', "job",
         _job(pieces={"width": 0}),
         ["must be greater than zero!"]),
    Rule("a length beyond 10 km", '"length": "20000000mm"', "job",
         _job(stock={"length": 10000001}),
         ["longer than 10 km"]),
    Rule("more pieces in all than a run lays out", "1,000,000 pieces", "job",
         _job(pieces=[dict(_job()["pieces"][0], quantity=600000), dict(_job()["pieces"][0], id=2, quantity=600000)]),
         ["a run lays out"]),
    Rule("more sheets in a stock item than are counted", '"quantity": 3, "stackSize": 1000000000', "job",
         _job(materials={"stackCutting": {"enabled": True, "defStackSize": 1000000000},
                         "standardStockItems": [{"length": 2800, "width": 2070}]},
              stock={"quantity": 3, "stackSize": 1000000000}),
         ["stacks of"]),
    Rule("a stock item's quantity below 1", '"quantity": 0', "job",
         _job(stock={"quantity": 0}),
         ["Sheet quantity must be greater than zero!"]),
    Rule("a time longer than 2147483647 seconds", '"limit": "1e10s"', "config",
         _config(limits={"maxTime": {"enabled": True, "limit": "1e10s"}}),
         ["longer than 2147483647 seconds"]),
    Rule("a percentage with an exponent above 100%", '"limit": "2e2%"', "config",
         _config(limits={"goodEnoughWaste": {"enabled": True, "limit": "2e2%"}}),
         [], pattern=r'"[ +]*[0-9.]+[eE][+-]?[0-9]+%?"\) \(not between 0% and 100%|'
                     r'"[ +]*[0-9.]+[eE][+-]?[0-9]+%?" \(not between 0% and 100%'),
    Rule("an angle at or beyond a right angle", '"leftAngle": 90', "job",
         _bars(piece={"shapeType": "linear", "shape": {"leftAngle": 90, "rightAngle": 0}}),
         ["not between -90 and 90 degrees"]),
    Rule("end angles that leave a piece no outline", '"length": 100', "job",
         _bars(piece={"length": 100, "shapeType": "linear", "shape": {"leftAngle": 60, "rightAngle": 60}}),
         ["give no outline"]),
    Rule("a shape given as a text", '"shape": "{\\"leftAngle\\": \\"45 deg\\"}"', "job",
         _bars(piece={"shapeType": "linear", "shape": "{\"leftAngle\": \"45 deg\"}"}),
         ["Failed to load shape from string!"]),
    Rule("a member that means nothing for the kind of material", '"edging": {"top": 5}', "job",
         _bars(stock={"edging": {"top": 5}}),
         ["is not read: a piece of bar material", "Member \"shape\" is not read", "Member \"width\" is not read",
          "Member \"edging.top\" is not read", "Member \"edging.bottom\" is not read",
          "gives edge bands where none are cut", "is not read: a stock item of bar material",
          "is not read: the bar", "Member \"stackSize\"", "Member \"maxCutDepth\"", "makes no edge cuts",
          "Member \"allowEdgeCuts\""]),
    Rule("a limit of a saw of 0", '"maxCutDepth": {"enabled": true, "limit": 0}', "job",
         _job(devices={"maxCutDepth": {"enabled": True, "limit": 0}}),
         ['"maxCutDepth.limit"', '"maxCutLengthByLength.limit"', '"maxCutLengthByWidth.limit"',
          "Device max cut depth must be greater than zero!", "Device max cut length"]),
    Rule("a shape without its shape type", '"shape": {"leftAngle": 45, "rightAngle": 45}', "job",
         _bars(piece={"shape": {"leftAngle": 45, "rightAngle": 45}}),
         ['Member "shape" is not read: the piece has no "shapeType": "linear"']),
    Rule("stacks that are not cut", 'stacks that are not cut', "job",
         _job(materials={"stackCutting": {"enabled": True, "defStackSize": 3}}, stock={"stackSize": 3}),
         ['Member "stackSize" asks for stacks that are not cut']),
    Rule("a board piece's grain set that names no grain", '"structure": []', "job",
         _job(pieces={"structure": []}),
         ["names no grain the piece may lie in"]),
    Rule("stack sizes that do not fit together", '"minStackSize": 4', "job",
         _job(materials={"stackCutting": {"enabled": True, "defStackSize": 3, "allowPartial": True,
                                          "minStackSize": 4}}),
         ['"stackCutting.minStackSize"']),
    Rule("a combination limit of 0 that is on", '"maxCombinations": {"enabled": true, "limit": 0}', "config",
         _config(limits={"maxCombinations": {"enabled": True, "limit": 0}}),
         ["at least 1 when the limit is on"]),
    Rule("a genetic level above 4", '"ai": {"enabled": true, "level": 5}', "config",
         _config(algorithms={"ai": {"enabled": True, "level": 5}}),
         ["the levels are 0 to 4"]),
    Rule("a profile list of which none is active", '"active": false', "config",
         _config(active=False),
         ["No active config profiles found!"]),
    Rule("the shape type \"rectangle\"", '"shapeType": "rectangle"', "job",
         _job(pieces={"shapeType": "rectangle"}),
         ["Not supported yet!"]),
    Rule("the stock order \"custom\"", '"direction": "custom"', "config",
         _config(stockOrder={"order": {"direction": "custom"}}),
         ["Custom sheet order selected"], whole_run=True),
    # The job server's: the schema takes it, the command line does not run it.
    Rule("what a job message's \"config\" holds", '"limit": "10 s"', "message",
         {"id": 1, "cmd": "cmdAddJob", "input": _job(),
          "config": _config(limits={"maxTime": {"enabled": True, "limit": "10 s"}})}, []),
]


# ---------------------------------------------------------------------------
# Walking a document beside its schema.

def _resolve(root, node):
    seen = 0
    while isinstance(node, dict) and "$ref" in node and seen < 20:
        node = root["$defs"][node["$ref"].rsplit("/", 1)[-1]]
        seen += 1
    return node


def _ref_name(node):
    return node.get("$ref", "").rsplit("/", 1)[-1] if isinstance(node, dict) else ""


def _choices(root, node):
    node = _resolve(root, node)
    yield node
    for choice in node.get("anyOf", []):
        yield _resolve(root, choice)


def _object_schema(root, node):
    for choice in _choices(root, node):
        if "properties" in choice:
            return choice
    return None


def _items_schema(root, node):
    for choice in _choices(root, node):
        if choice.get("type") == "array" and isinstance(choice.get("items"), dict):
            return choice["items"]
    return None


def _document_schema(root, kind, document):
    if kind == "job":
        return _resolve(root, root)
    flat = not (isinstance(document, dict) and isinstance(document.get("version"), int) and document["version"] >= 2)
    return root["$defs"]["flatDocument" if flat else "settingsDocument"]


# ---------------------------------------------------------------------------
# The changes made to a member, by the kind of its value.

FORMS = {
    "length": [0, 1, 720.5, -0.0, "720", "720mm", "72cm", "28.35in", " 720mm", "+720", "-0", "-0mm", "1e3mm",
               "720 mm", "720mm ", "720mm\n", "720MM", ".5mm", "5.mm", "3/4in", "8ft", "", "mm", -5, -0.01, "-5mm",
               "1e400mm", 10000000, 1e308],
    "angle": [0, 45, -45, 30.5, "45deg", "-0.5rad", " 45deg", "+30deg", "30", "45 deg", "45deg ", "45deg\n",
              "45Deg", ".5rad", "45grad", "deg", "", "1e400deg"],
    "time": [0, 10, 2.5, "10s", "2m", "1h", "1d", " 10s", "-0s", "10 s", "10sec", "10s\n", "-1s", -1, "1e400s",
             "ten", ""],
    "percent": [0, 8, 100, 100.4, -0.4, "8%", "8", " 8%", "-0%", "100%", "100.0%", "101%", "150%", "8 %", "8%\n",
                "-1%", "8pc", "5e1%", "%", ""],
}
WHOLE_NUMBERS = [0, 1, -1, 12.0, 1.2e1, 12.5, 2 ** 31 - 1, 2 ** 31, 2 ** 32 - 1, 2 ** 32, 2 ** 63 - 1, 2 ** 63,
                 -2 ** 63 - 1, 1e308, 1000000, 1000001]
NUMBERS = [0, -1, 1.5, 1e6, 1e6 + 1, -1e6 - 1, 1e15, 1e15 * 10, -1e16, 1e308]
OTHER_TYPES = ["text", 7, True, None, [], {}]


def _json_type(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, (int, float)):
        return "number"
    if isinstance(value, str):
        return "string"
    return "array" if isinstance(value, list) else "object"


def _enum_words(root, node):
    """The aliases (exact) and names (any case) a value definition of a list takes."""
    words = []
    for choice in _choices(root, node):
        for item in choice.get("enum", []):
            if isinstance(item, str):
                words.append(item)
        items = choice.get("items")
        if isinstance(items, dict):
            words += [w for w in items.get("enum", []) if isinstance(w, str)]
    names = re.search(r"Names: ((?:\"[^\"]*\"(?:, )?)+)", _resolve(root, node).get("description", ""))
    if names:
        words += re.findall(r"\"([^\"]*)\"", names.group(1))
    return [w for w in dict.fromkeys(words)]


def _values_for(root, member, value):
    """(label, new value) pairs for a member of the given schema and present value."""
    name = _ref_name(member)
    out = [(f"a {t} in place of it", v) for t, v in
           (("text", "text"), ("number", 7), ("Boolean", True), ("null", None), ("array", []), ("object", {}))
           if _json_type(v) != _json_type(value)]
    if name in FORMS:
        out += [(f"the {name} {json.dumps(v)}", v) for v in FORMS[name]]
    elif name in ("id", "count", "wholeNumber", "atLeastOne"):
        out += [(f"the whole number {json.dumps(v)}", v) for v in WHOLE_NUMBERS]
    elif name == "internal" or (_json_type(value) == "number" and not name):
        out += [(f"the number {json.dumps(v)}", v) for v in NUMBERS + WHOLE_NUMBERS[:8]]
    elif name == "boolean":
        out += [(f"the value {json.dumps(v)}", v) for v in (True, False, 0, 1, "true")]
    elif name == "text":
        out += [(f"the text {json.dumps(v)}", v) for v in ("", "x", 5)]
    else:
        words = _enum_words(root, member)
        if words:
            forms = []
            for w in words[:8]:
                forms += [w, w.upper(), w.lower(), w + "x", w + "\n", " " + w]
            if _items_schema(root, member):
                forms += [[words[0]], words[:2], ",".join(words[:2]), ", ".join(words[:2]), []]
            forms += ["", "unknown"]
            out += [(f"the name {json.dumps(v)}", v) for v in forms]
    # Keep one of each value.
    seen, unique = set(), []
    for label, v in out:
        key = json.dumps(v)
        if key not in seen:
            seen.add(key)
            unique.append((label, v))
    return unique


def _renamed(key):
    if key[:1].isalpha():
        return (key[0].upper() if key[0].islower() else key[0].lower()) + key[1:]
    return key + "x"


def _set_at(document, path, value):
    target = document
    for step in path[:-1]:
        target = target[step]
    target[path[-1]] = value


def _get_at(document, path):
    target = document
    for step in path:
        target = target[step]
    return target


def _walk(root, document, node, path, owner, relative, emit):
    """Calls emit(signature, path, change) for every change of the members of the object at
    path (node its schema); owner is the name of the nearest definition, relative the keys
    from it."""
    obj = _get_at(document, path)
    props = node.get("properties", {})
    emit((owner, tuple(relative), "a member no reader reads"), path + ["note"], ("set", "a member no reader reads"))
    for key, value in list(obj.items()):
        member = props.get(key)
        if member is None:
            continue
        here = path + [key]
        rel = relative + [key]
        emit((owner, tuple(rel), "dropped"), here, ("drop", None))
        emit((owner, tuple(rel), "renamed"), here, ("rename", _renamed(key)))
        is_object = _object_schema(root, member) is not None
        for label, new in _values_for(root, member, value):
            emit((owner, tuple(rel), json.dumps(new)), here,
                 ("set", new, is_object and not isinstance(new, dict)))
        inner = _object_schema(root, member)
        if isinstance(value, dict) and inner is not None:
            name = _ref_name(member) or owner
            _walk(root, document, inner, here, name, [] if _ref_name(member) else rel, emit)
        items = _items_schema(root, member)
        if isinstance(value, list) and items is not None and value:
            item_object = _object_schema(root, items)
            if item_object is None:
                continue
            item_name = _ref_name(items) or owner
            emit((owner, tuple(rel), "an element given twice"), here, ("twice", None))
            for index in sorted({0, len(value) - 1}):
                if isinstance(value[index], dict):
                    _walk(root, document, item_object, here + [index], item_name, [], emit)


def mutate_all(examples, schemas):
    """The mutated documents of all examples ((name, kind, document) each)."""
    made, seen = [], set()
    for name, kind, document in examples:
        root = schemas[kind]
        top = _document_schema(root, kind, document)

        def emit(signature, path, change, name=name, kind=kind, document=document):
            key = (kind,) + signature
            if key in seen:
                return
            seen.add(key)
            mutated = copy.deepcopy(document)
            what, arg = change[0], change[1]
            parent = _get_at(mutated, path[:-1])
            if what == "drop":
                del parent[path[-1]]
                label = "dropped"
            elif what == "rename":
                parent[arg] = parent.pop(path[-1])
                label = f"renamed {json.dumps(arg)}"
            elif what == "twice":
                parent[path[-1]].append(copy.deepcopy(parent[path[-1]][0]))
                label = "its first element given twice"
            else:
                parent[path[-1]] = arg
                label = f"set to {json.dumps(arg)}"
            where = "/".join(str(p) for p in path) or "(top)"
            made.append(Case(f"{name}: {where} {label}", kind, mutated, len(change) > 2 and change[2]))

        _walk(root, document, top, [], "document" if kind == "job" else _ref_name(top) or "settings", [], emit)
    return made


# ---------------------------------------------------------------------------
# The runnable JSON blocks of the pages are examples too, found as the pages' runner
# finds them.

def _block_runner(docs_dir):
    import importlib.util
    found = importlib.util.spec_from_file_location("run_doc_blocks", docs_dir / "tools" / "run-doc-blocks.py")
    runner = importlib.util.module_from_spec(found)
    found.loader.exec_module(runner)
    return runner


def page_examples(docs_dir, failures):
    runner = _block_runner(docs_dir)
    found = []
    for page in sorted(docs_dir.rglob("*.md")):
        if "tests" in page.relative_to(docs_dir).parts:
            continue  # the pages of the tests of the pages' tooling
        for block in runner.find_blocks(page):
            if block.language != "json":
                continue
            try:
                document = json.loads(block.text)
            except ValueError as e:
                failures.append(f"{page.name}:{block.line}: not JSON: {e}")
                continue
            found.append((f"{page.relative_to(docs_dir)}:{block.line}", "config" if "config" in block.options else "job",
                          document))
    return found
