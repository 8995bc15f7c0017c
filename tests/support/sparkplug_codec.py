"""Reads and writes the edge node's payloads for the tests, with Python's own
Protocol Buffers library on the schema compiled apart (protoc --python_out),
so no byte of it comes from the program's encoder.

Each line of standard input is one request, each line of standard output its
answer:
  d <base64>   the payload decoded: {"timestamp", "seq", "metrics": [...]},
               each metric with the fields it carries (value fields by name)
  e <json>     the payload of a JSON object of the same form, as base64
The folder of the compiled schema is the first argument.
"""
import base64
import json
import sys

sys.path.insert(0, sys.argv[1])
import sparkplug_b_pb2  # noqa: E402
from google.protobuf import json_format  # noqa: E402


def decoded(data):
    p = sparkplug_b_pb2.Payload()
    p.ParseFromString(data)
    out = {"metrics": []}
    for field, value in p.ListFields():
        if field.name != "metrics":
            out[field.name] = value if not isinstance(value, bytes) else base64.b64encode(value).decode()
    for m in p.metrics:
        metric = {}
        for field, value in m.ListFields():
            if field.name == "properties":
                metric["properties"] = {k: json_format.MessageToDict(v, preserving_proto_field_name=True)
                                        for k, v in zip(value.keys, value.values)}
            elif isinstance(value, bytes):
                metric[field.name] = base64.b64encode(value).decode()
            else:
                metric[field.name] = value
        out["metrics"].append(metric)
    return out


for line in sys.stdin:
    kind, _, rest = line.rstrip("\n").partition(" ")
    if kind == "d":
        print(json.dumps(decoded(base64.b64decode(rest))), flush=True)
    elif kind == "e":
        p = json_format.ParseDict(json.loads(rest), sparkplug_b_pb2.Payload())
        print(base64.b64encode(p.SerializeToString()).decode(), flush=True)
