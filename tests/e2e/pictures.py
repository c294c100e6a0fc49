"""What a viewer needs of a picture the programs' users are told to open."""

import numpy as np

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def check_png(test, path, min_side=300):
    """A PNG that decodes to a drawing: a real size, not one colour, ink on a good part of it."""
    import matplotlib.image
    with open(path, "rb") as f:
        test.assertEqual(f.read(8), PNG_SIGNATURE, path)
    img = matplotlib.image.imread(path)
    test.assertGreaterEqual(min(img.shape[:2]), min_side, path)
    rgba = np.round(255 * img).astype(np.uint8).reshape(-1, img.shape[2])
    colours = np.unique(np.pad(rgba, ((0, 0), (0, 4 - rgba.shape[1]))).view(np.uint32))
    test.assertGreater(len(colours), 200, path)
    # a figure with empty axes, titles and labels has about 2 % of its pixels inked
    test.assertGreater(np.mean(img[..., :3].min(axis=2) < 0.95), 0.1, path)
