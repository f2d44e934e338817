"""The records a backup end-to-end test stores before a backup and expects
back after a restore: two connections, a key, a rule, and a connection's
history, notes and snippets in local storage."""
import json

from ui import stored_list

T1 = "2024-01-01T00:00:00.000Z"
PANEL = {"conn:history:id:c1": json.dumps([{"id": "h1", "cmd": "uptime", "ts": 1704067200000}]),
         "conn:notes:id:c1": "remember the backups",
         "conn:snippets:id:c1": json.dumps([{"id": "s1", "label": "disk", "script": "df -h", "created_at": T1}])}


def connection(cid, host):
    return {"id": cid, "name": cid, "host": host, "port": 22, "username": "root", "password": "pw",
            "created_at": T1, "updated_at": T1}


def seed(test, s):
    """Stores the records through the page's bridge and the panel data in its local storage."""
    seeds = [
        ("storage_save_connections", {"connections": [connection("c1", "one.example"),
                                                      connection("c2", "two.example")]}),
        ("storage_save_keychain", {"keychain": [{"id": "k1", "name": "key one", "key_type": "private",
                                                 "content": "KEY-TEXT", "created_at": T1, "updated_at": T1}]}),
        ("storage_save_port_forwards", {"rules": [{
            "id": "r1", "name": "db", "rule_type": "local", "connection_id": "c1", "local_port": 15432,
            "remote_host": "db", "remote_port": 5432, "created_at": T1, "updated_at": T1}]}),
    ]
    for command, args in seeds:
        test.assertEqual(s.invoke(command, args), ("ok", None), command)
    s.execute("for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v)", PANEL)


def forget_panel(s):
    s.execute("for (const k of Object.keys(arguments[0])) localStorage.removeItem(k)", PANEL)


def assert_restored(test, s):
    """Every list and the panel data are back."""
    test.assertEqual(sorted(c["id"] for c in stored_list(s, "storage_load_connections")), ["c1", "c2"])
    test.assertEqual([k["id"] for k in stored_list(s, "storage_load_keychain")], ["k1"])
    test.assertEqual([r["id"] for r in stored_list(s, "storage_load_port_forwards")], ["r1"])
    back = s.execute("return Object.fromEntries(Object.keys(arguments[0]).map(k => [k, localStorage.getItem(k)]))",
                     PANEL)
    test.assertEqual(back["conn:notes:id:c1"], "remember the backups")
    test.assertEqual([h["cmd"] for h in json.loads(back["conn:history:id:c1"])], ["uptime"])
    test.assertEqual([x["script"] for x in json.loads(back["conn:snippets:id:c1"])], ["df -h"])
