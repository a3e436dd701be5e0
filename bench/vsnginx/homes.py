"""Private data folders for the Blinket runs of the scenarios."""

import os


def make_home(base, name, image_name, data):
    home = os.path.join(base, name)
    os.makedirs(os.path.join(home, "images"), exist_ok=True)
    with open(os.path.join(home, "images", image_name), "wb") as f:
        f.write(data)
    return home
