"""The bookkeeping the binary checks share: each check counts as passed or is printed as a
failure, and the summary line gives the exit status."""

failures = []
passed = 0


def check(cond, what):
    global passed
    if cond:
        passed += 1
    else:
        failures.append(what)
        print("FAIL:", what)


def summary():
    """Prints the counts; 1 when a check failed, else 0."""
    print(f"{passed} passed, {len(failures)} failed")
    return 1 if failures else 0
