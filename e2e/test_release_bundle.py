"""The built interface: a release build never carries the developer
auto-connect settings (a password among them), a development build does.

Both are real `vite build` runs of ui/ into temporary folders, with the
settings set in the environment as a developer's .env would set them."""
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
UI = os.path.join(os.path.dirname(HERE), "ui")


def bundle_text(folder):
    """Every file the build wrote, as one text."""
    parts = []
    for top, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(top, name), "rb") as f:
                parts.append(f.read().decode("utf-8", errors="replace"))
    return "\n".join(parts)


class ReleaseBundle(unittest.TestCase):
    def build(self, mode, settings):
        vite = os.path.join(UI, "node_modules", ".bin", "vite")
        if not os.path.exists(vite):
            raise unittest.SkipTest("ui/node_modules is not installed")
        out = tempfile.mkdtemp(prefix=f"tarnvik-e2e-{mode}-")
        self.addCleanup(shutil.rmtree, out, True)
        env = dict(os.environ, **settings, NODE_ENV=mode)
        done = subprocess.run([vite, "build", "--mode", mode, "--outDir", out, "--emptyOutDir", "--logLevel", "error"],
                              cwd=UI, env=env, capture_output=True, text=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stdout[-2000:] + done.stderr[-2000:])
        self.assertTrue(os.path.exists(os.path.join(out, "index.html")))
        return bundle_text(out)

    def test_only_a_development_build_carries_the_auto_connect_password(self):
        tag = os.urandom(6).hex()
        settings = {"AUTO_TERMINAL_HOST": f"host-{tag}.example", "AUTO_TERMINAL_USER": f"user-{tag}",
                    "AUTO_TERMINAL_PASSWORD": f"password-{tag}"}
        release = self.build("production", settings)
        for name, value in settings.items():
            self.assertFalse(value in release, f"the release bundle carries {name}")
        development = self.build("development", settings)
        self.assertTrue(settings["AUTO_TERMINAL_PASSWORD"] in development,
                        "a development build does not carry the auto-connect password")


if __name__ == "__main__":
    unittest.main()
