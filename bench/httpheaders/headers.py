import http.client
import os
import urllib.parse

# Reads the answer at BENCH_URL with its status and headers, grouped in a
# dict by lower-case name with a list of values each; prints the status and
# the count of distinct header names.
http.client._MAXHEADERS = 1 << 30
url = urllib.parse.urlsplit(os.environ["BENCH_URL"])
connection = http.client.HTTPConnection(url.hostname, url.port)
connection.request("GET", url.path)
response = connection.getresponse()
headers = {}
for name, value in response.getheaders():
    headers.setdefault(name.lower(), []).append(value)
response.read()
print(response.status, len(headers))
