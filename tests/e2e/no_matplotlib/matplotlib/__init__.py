# On PYTHONPATH, this stands in for a machine without python3-matplotlib.
raise ImportError("No module named 'matplotlib' (hidden by the test)")
